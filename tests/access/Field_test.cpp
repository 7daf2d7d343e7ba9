// Tests of field objects: the conversions of each field class, range and text errors, blob
// and memo values through blob streams, the field class per type, field definitions and
// the name rule of FieldByName.
#include "engine/access/Field.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/DataSetFixture.h"
#include "tests/support/ErrorText.h"

namespace davuzi {
namespace {

using testing::ErrorOf;
using testing::TMemoryDataSet;

// One field of every class, opened and in insert mode on a fresh record.
class FieldTest : public ::testing::Test {
 protected:
  // The string field is 20 long, which is the limit the truncation case below runs into. Append
  // leaves an empty record in insert mode, so every setter is allowed without Edit.
  void SetUp() override {
    dataSet_ = std::make_unique<TMemoryDataSet>(std::vector<TFieldDef>{
        {"S", ftString, 20}, {"SI", ftSmallint}, {"I", ftInteger}, {"W", ftWord}, {"L", ftLargeint},
        {"F", ftFloat}, {"C", ftCurrency}, {"B", ftBoolean}, {"D", ftDate}, {"T", ftTime},
        {"DT", ftDateTime}, {"M", ftMemo}, {"BL", ftBlob}});
    dataSet_->Open();
    dataSet_->Append();
  }
  // Shorthand for FieldByName, which throws on an unknown name instead of returning null.
  TField* F(const char* name) { return dataSet_->FieldByName(name); }

  std::unique_ptr<TMemoryDataSet> dataSet_;
};

// Every getter's result as text, or "!" and the error.
std::string Read(TField* field, char getter) {
  std::string text;
  // ErrorOf returns the thrown message, or an empty string when the getter succeeds.
  const std::string error = ErrorOf([&] {
    switch (getter) {
      case 's': text = field->AsString(); break;
      case 'i': text = std::to_string(field->AsInteger()); break;
      case 'l': text = std::to_string(field->AsLargeInt()); break;
      case 'f': {
        const double value = field->AsFloat();
        text = ValueText(ftFloat, &value, 8);
        break;
      }
      case 'b': text = field->AsBoolean() ? "true" : "false"; break;
      case 'd': {
        // Date values are read as plain numbers, so the date columns below expect day counts such
        // as 45351 rather than date text.
        const double value = field->AsDateTime();
        text = ValueText(ftFloat, &value, 8);
        break;
      }
    }
  });
  // A failed read gives "!" plus the message, so an error can never match a value column.
  return error.empty() ? text : "!" + error;
}

TEST_F(FieldTest, EachClassReadsItsValueInEveryFormItSupports) {
  struct Case {
    // Each row sets one value and names what every getter returns afterwards. Strings parse on
    // demand: " 42 " is 42 as a number but neither a boolean nor a date, and "TRUE" is only a
    // boolean. "2024-02-29 06:00" is 45351.25, that is day 45351 plus a quarter day for six hours.
    // An empty string reads as 0 and false.
    const char* field;
    std::function<void(TField*)> set;
    const char* asString;
    // Number fields round when read as integers: 2.5 gives 3 and -1.25 gives -1. A date keeps only
    // its day, so 45351.75 reads as 45351. A time of 06:00 reads as 0.25, and -1.25 as a DateTime
    // prints as 1899-12-29 06:00:00.
    const char* asInteger;
    // 5000000000 fits AsLargeInt and AsFloat, but AsInteger refuses it with the 32-bit range in
    // the message.
    const char* asLargeInt;
    const char* asFloat;
    const char* asBoolean;
    const char* asDateTime;
  } cases[] = {
      {"S", [](TField* f) { f->SetAsString(" 42 "); }, " 42 ", "42", "42", "42", "!' 42 ' is not a valid boolean value for field 'S'",
       "!' 42 ' is not a valid date and time for field 'S'"},
      {"S", [](TField* f) { f->SetAsString("TRUE"); }, "TRUE", "!'TRUE' is not a valid integer value for field 'S'",
       "!'TRUE' is not a valid integer value for field 'S'", "!'TRUE' is not a valid floating point value for field 'S'", "true",
       "!'TRUE' is not a valid date and time for field 'S'"},
      {"S", [](TField* f) { f->SetAsString("2024-02-29 06:00"); }, "2024-02-29 06:00", "!'2024-02-29 06:00' is not a valid integer value for field 'S'",
       "!'2024-02-29 06:00' is not a valid integer value for field 'S'", "!'2024-02-29 06:00' is not a valid floating point value for field 'S'",
       "!'2024-02-29 06:00' is not a valid boolean value for field 'S'", "45351.25"},
      {"S", [](TField* f) { f->SetAsString(""); }, "", "0", "0", "0", "false", "0"},
      {"I", [](TField* f) { f->SetAsInteger(-7); }, "-7", "-7", "-7", "-7", "!Cannot access field 'I' as type Boolean",
       "!Cannot access field 'I' as type DateTime"},
      {"L", [](TField* f) { f->SetAsLargeInt(5'000'000'000); }, "5000000000",
       "!5000000000 is not a valid value for field 'L'. The allowed range is -2147483648 to 2147483647", "5000000000", "5000000000",
       "!Cannot access field 'L' as type Boolean", "!Cannot access field 'L' as type DateTime"},
      {"F", [](TField* f) { f->SetAsFloat(2.5); }, "2.5", "3", "3", "2.5", "!Cannot access field 'F' as type Boolean",
       "!Cannot access field 'F' as type DateTime"},
      {"C", [](TField* f) { f->SetAsString("-1.25"); }, "-1.25", "-1", "-1", "-1.25", "!Cannot access field 'C' as type Boolean",
       "!Cannot access field 'C' as type DateTime"},
      {"B", [](TField* f) { f->SetAsBoolean(true); }, "True", "!Cannot access field 'B' as type Integer",
       "!Cannot access field 'B' as type Integer", "!Cannot access field 'B' as type Float", "true",
       "!Cannot access field 'B' as type DateTime"},
      {"D", [](TField* f) { f->SetAsDateTime(45351.75); }, "2024-02-29", "!Cannot access field 'D' as type Integer",
       "!Cannot access field 'D' as type Integer", "45351", "!Cannot access field 'D' as type Boolean", "45351"},
      {"T", [](TField* f) { f->SetAsString("06:00"); }, "06:00:00", "!Cannot access field 'T' as type Integer",
       "!Cannot access field 'T' as type Integer", "0.25", "!Cannot access field 'T' as type Boolean", "0.25"},
      {"DT", [](TField* f) { f->SetAsDateTime(-1.25); }, "1899-12-29 06:00:00", "!Cannot access field 'DT' as type Integer",
       "!Cannot access field 'DT' as type Integer", "-1.25", "!Cannot access field 'DT' as type Boolean", "-1.25"},
      {"M", [](TField* f) { f->SetAsString("memo text"); }, "memo text", "!Cannot access field 'M' as type Integer",
       "!Cannot access field 'M' as type Integer", "!Cannot access field 'M' as type Float",
       "!Cannot access field 'M' as type Boolean", "!Cannot access field 'M' as type DateTime"},
  };
  // All rows run on the one appended record; a row overwrites only its own field, and rows for the
  // same field replace each other's value.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.asString);
    TField* field = F(c.field);
    c.set(field);
    EXPECT_EQ(Read(field, 's'), c.asString);
    EXPECT_EQ(Read(field, 'i'), c.asInteger);
    EXPECT_EQ(Read(field, 'l'), c.asLargeInt);
    EXPECT_EQ(Read(field, 'f'), c.asFloat);
    EXPECT_EQ(Read(field, 'b'), c.asBoolean);
    EXPECT_EQ(Read(field, 'd'), c.asDateTime);
  }
}

TEST_F(FieldTest, SettersConvertOrRefuseWithoutChangingTheValue) {
  struct Case {
    const char* field;
    // Text parsing: "+12" is an integer and "12x" is not. Floats need a dot, so "1e3" is 1000 and
    // "1,5" fails, and infinity fails the double range. Dates accept "2024-01-02T10:00" and keep
    // only the day; times refuse hour 25 and a bare date.
    std::function<void(TField*)> set;
    // A refused value leaves the field as the fresh record had it: "0" for numbers, "False",
    // "0000-12-31", "00:00:00", or empty text.
    const char* error;
    const char* asString;  // the value afterwards
  } cases[] = {
      {"SI", [](TField* f) { f->SetAsInteger(40000); }, "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767", "0"},
      {"SI", [](TField* f) { f->SetAsInteger(-32768); }, "", "-32768"},
      {"W", [](TField* f) { f->SetAsInteger(-1); }, "-1 is not a valid value for field 'W'. The allowed range is 0 to 65535", "0"},
      {"W", [](TField* f) { f->SetAsFloat(65535.4); }, "", "65535"},
      {"I", [](TField* f) { f->SetAsFloat(3e10); }, "30000000000 is not a valid value for field 'I'. The allowed range is -2147483648 to 2147483647", "0"},
      {"I", [](TField* f) { f->SetAsString("12x"); }, "'12x' is not a valid integer value for field 'I'", "0"},
      {"I", [](TField* f) { f->SetAsString("+12"); }, "", "12"},
      {"I", [](TField* f) { f->SetAsBoolean(true); }, "Cannot access field 'I' as type Boolean", "0"},
      {"L", [](TField* f) { f->SetAsString("-9223372036854775808"); }, "", "-9223372036854775808"},
      {"L", [](TField* f) { f->SetAsString("9223372036854775808"); }, "'9223372036854775808' is not a valid integer value for field 'L'", "0"},
      {"F", [](TField* f) { f->SetAsString("1e3"); }, "", "1000"},
      {"F", [](TField* f) { f->SetAsString("1,5"); }, "'1,5' is not a valid floating point value for field 'F'", "0"},
      {"F", [](TField* f) { f->SetAsFloat(std::numeric_limits<double>::infinity()); },
       "inf is not a valid value for field 'F'. The allowed range is -1.79769313486232e+308 to 1.79769313486232e+308", "0"},
      {"F", [](TField* f) { f->SetAsDateTime(1); }, "Cannot access field 'F' as type DateTime", "0"},
      {"B", [](TField* f) { f->SetAsString("false"); }, "", "False"},
      {"B", [](TField* f) { f->SetAsString("yes"); }, "'yes' is not a valid boolean value for field 'B'", "False"},
      {"D", [](TField* f) { f->SetAsString("2024-13-01"); }, "'2024-13-01' is not a valid date for field 'D'", "0000-12-31"},
      {"D", [](TField* f) { f->SetAsString("12:00"); }, "'12:00' is not a valid date for field 'D'", "0000-12-31"},
      {"D", [](TField* f) { f->SetAsString("2024-01-02T10:00"); }, "", "2024-01-02"},
      {"T", [](TField* f) { f->SetAsString("25:00"); }, "'25:00' is not a valid time for field 'T'", "00:00:00"},
      {"T", [](TField* f) { f->SetAsString("2024-01-01"); }, "'2024-01-01' is not a valid time for field 'T'", "00:00:00"},
      {"T", [](TField* f) { f->SetAsDateTime(45351.5); }, "", "12:00:00"},
      {"DT", [](TField* f) { f->SetAsDateTime(1e12); }, "1000000000000 is not a valid value for field 'DT'. The allowed range is 0001-01-01 to 9999-12-31", "0000-12-31 00:00:00"},
      {"DT", [](TField* f) { f->SetAsString("2024-02-29"); }, "", "2024-02-29 00:00:00"},
      {"S", [](TField* f) { f->SetAsString("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"); }, "", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"S", [](TField* f) { f->SetAsFloat(0.1); }, "", "0.1"},
      {"S", [](TField* f) { f->SetAsBoolean(false); }, "", "False"},
      {"S", [](TField* f) { f->SetAsDateTime(45351.5); }, "", "2024-02-29 12:00:00"},
      {"S", [](TField* f) { f->SetAsBytes({1}); }, "Cannot access field 'S' as type Bytes", ""},
      {"M", [](TField* f) { f->SetAsInteger(1); }, "Cannot access field 'M' as type Integer", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.asString);
    // Cancel discards the previous row's record and Append starts a fresh one, so each row's value
    // afterwards reflects only its own setter.
    dataSet_->Cancel();
    dataSet_->Append();
    TField* field = F(c.field);
    // A string field also takes a float, a boolean or a date as text, but it refuses bytes; a memo
    // refuses an integer.
    EXPECT_EQ(ErrorOf([&] { c.set(field); }), c.error);
    // The 22-byte string of eleven two-byte sequences comes back as its first 20 bytes, ten
    // sequences, matching the field size.
    EXPECT_EQ(field->AsString(), c.asString);
  }
}

TEST_F(FieldTest, TypedValuesReachTheRecordAndComeBackAfterPost) {
  // Values go in field order: text, then the integer kinds, 0.125 as the float, 3 as currency,
  // true, then the date, time and datetime, then memo text and two raw blob bytes.
  dataSet_->AppendRecord({std::string("text"), int64_t{-5}, int64_t{70000}, int64_t{65535}, int64_t{1} << 40, 0.125,
                          int64_t{3}, true, TDateTime{45351.0}, TDateTime{0.5}, TDateTime{45351.5},
                          std::string("a memo"), std::string("\x01\x02", 2)});
  dataSet_->Last();
  std::vector<std::string> texts;
  // Fields(i) follows definition order, so each text lines up with the value appended at the same
  // position.
  for (int i = 0; i < dataSet_->FieldCount(); ++i) texts.push_back(dataSet_->Fields(i)->AsString());
  EXPECT_EQ(texts, (std::vector<std::string>{"text", "-5", "70000", "65535", "1099511627776", "0.125", "3", "True",
                                             "2024-02-29", "12:00:00", "2024-02-29 12:00:00", "a memo",
                                             std::string("\x01\x02", 2)}));
  EXPECT_EQ(F("BL")->AsBytes(), (std::vector<uint8_t>{1, 2}));
  // AsValue gives back the stored kind: a TDateTime for DT and an int64 for the integer field I.
  EXPECT_EQ(F("DT")->AsValue(), TValue(TDateTime{45351.5}));
  EXPECT_EQ(F("I")->AsValue(), TValue(int64_t{70000}));
  // Blobs are data fields: never null, and the slot hook refuses them.
  EXPECT_FALSE(F("M")->IsNull());
  EXPECT_EQ(ErrorOf([&] { F("M")->GetData(nullptr); }), "General error");
  dataSet_->Edit();
  F("M")->SetAsString("");
  // Setting the memo to empty still counts as a modification, and the empty value survives Post.
  EXPECT_TRUE(dataSet_->Modified());
  dataSet_->Post();
  EXPECT_EQ(F("M")->AsString(), "");
  // A memo written outside edit mode is refused before anything is truncated.
  EXPECT_EQ(ErrorOf([&] { F("BL")->SetAsBytes({9}); }), "Dataset not in edit or insert mode");
  // The refused write leaves the blob's bytes untouched.
  EXPECT_EQ(F("BL")->AsBytes(), (std::vector<uint8_t>{1, 2}));
}

TEST(Field, CreateFieldPicksTheClassOfTheType) {
  struct Case {
    int type;
    std::function<bool(TField*)> isClass;
  } cases[] = {
      {ftString, [](TField* f) { return dynamic_cast<TStringField*>(f) != nullptr; }},
      {ftFixedChar, [](TField* f) { return dynamic_cast<TStringField*>(f) != nullptr; }},
      {ftSmallint, [](TField* f) { return dynamic_cast<TIntegerField*>(f) != nullptr; }},
      {ftAutoInc, [](TField* f) { return dynamic_cast<TIntegerField*>(f) != nullptr; }},
      {ftLargeint, [](TField* f) { return dynamic_cast<TLargeintField*>(f) != nullptr; }},
      {ftCurrency, [](TField* f) { return dynamic_cast<TCurrencyField*>(f) != nullptr; }},
      {ftBoolean, [](TField* f) { return dynamic_cast<TBooleanField*>(f) != nullptr; }},
      {ftTime, [](TField* f) { return dynamic_cast<TDateTimeField*>(f) != nullptr; }},
      {ftGraphic, [](TField* f) { return dynamic_cast<TBlobField*>(f) != nullptr && dynamic_cast<TMemoField*>(f) == nullptr; }},
      {ftFmtMemo, [](TField* f) { return dynamic_cast<TMemoField*>(f) != nullptr; }},
  };
  for (const Case& c : cases) {
    // Each type is created with size 5, and several types share a class: fixed char with string,
    // smallint and autoinc with integer, time with date-time, and formatted memo with memo.
    // Graphic is a blob that is not a memo.
    auto field = CreateField("X", c.type, 5);
    EXPECT_TRUE(c.isClass(field.get())) << c.type;
    // A shared class still reports the exact type it was created for.
    EXPECT_EQ(field->DataType(), c.type);
  }
  // A type with no field class throws, naming the field and the numeric type.
  EXPECT_EQ(ErrorOf([] { CreateField("X", ftBCD, 0); }), "Field 'X' has the unsupported type 8");
}

TEST(Field, FieldDefsAndFieldByNameIgnoreOnlyAsciiCase) {
  TFieldDefs defs;
  defs.Add("Name", ftString, 10);
  // The duplicate check ignores case, so "NAME" clashes with "Name".
  EXPECT_EQ(ErrorOf([&] { defs.Add("NAME", ftInteger); }), "Duplicate field name 'NAME'");
  EXPECT_EQ(defs.IndexOf("nAmE"), 0);
  // Only case is ignored: a trailing space makes a different name.
  EXPECT_EQ(defs.IndexOf("Name "), -1);

  TMemoryDataSet dataSet({{"Name", ftString, 10}, {"\xC3\x89t\xC3\xA9", ftInteger}});
  dataSet.SetName("Links");
  dataSet.Open();
  // The last name differs from the defined one only in the case of its ASCII letter, so it is
  // found. In the rejected non-ASCII name the first byte sequence differs, and non-ASCII bytes
  // compare exactly.
  for (const char* name : {"name", "NAME", "Name", "\xC3\x89T\xC3\xA9"}) EXPECT_NE(dataSet.FindField(name), nullptr) << name;
  for (const char* name : {"Name ", "Nam", "\xC3\xA9t\xC3\xA9"}) EXPECT_EQ(dataSet.FindField(name), nullptr) << name;
  // FieldByName throws where FindField returns null, and its message is prefixed with the
  // dataset's name.
  EXPECT_EQ(ErrorOf([&] { dataSet.FieldByName("\xC3\xA9t\xC3\xA9"); }), "Links: Field '\xC3\xA9t\xC3\xA9' not found");
  // FieldNo counts from 1, while Index counts from 0.
  EXPECT_EQ(dataSet.FieldByName("name")->FieldNo(), 1);
  EXPECT_EQ(dataSet.Fields(1)->FieldNo(), 2);
  EXPECT_EQ(dataSet.Fields(1)->Index(), 1);
  EXPECT_EQ(dataSet.FieldCount(), 2);
}

TEST(Field, AFieldWithoutADataSetReportsIt) {
  TIntegerField field("Loose");
  // A field created on its own has no dataset to read from, so even a plain getter throws.
  EXPECT_EQ(ErrorOf([&] { field.AsInteger(); }), "Field 'Loose' has no dataset");
  TMemoField memo("Notes");
  // A memo's read reports the same error.
  EXPECT_EQ(ErrorOf([&] { memo.AsString(); }), "Field 'Notes' has no dataset");
}

}  // namespace
}  // namespace davuzi
