/*
 * Tests the functions that read and write one field value in a raw byte slot. Integer stores are
 * range-checked per type and work at unaligned addresses. Day and time slots convert to
 * milliseconds, and booleans take 16 bits. Texts are cut on UTF-8 boundaries and NUL-filled.
 * ValueText renders any slot as text for messages.
 */
#include "engine/storage/FieldValue.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/storage/DateValue.h"

namespace davuzi {
namespace {

// Each type accepts only values its width and sign can hold. ftFloat and ftDate refuse integer
// stores altogether, and a refused store leaves every byte untouched.
TEST(FieldValueTest, IntegersRoundTripWithinTheirTypesRangeOnly) {
  struct Case {
    int type;
    int64_t value;
    bool stored;
  };
  const Case cases[] = {
      {ftSmallint, -32768, true},     {ftSmallint, 32767, true},        {ftSmallint, 32768, false},
      {ftWord, 65535, true},          {ftWord, -1, false},              {ftInteger, -2147483648LL, true},
      {ftAutoInc, 2147483647, true},  {ftAutoInc, 2147483648LL, false}, {ftLargeint, INT64_MIN, true},
      {ftFloat, 1, false},            {ftDate, 1, false},
  };
  for (const Case& c : cases) {
    // Writing at slot+1 uses an odd address, and the 0xEE fill shows exactly which bytes a store
    // changed.
    uint8_t slot[9] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(StoreIntegerValue(c.type, slot + 1, c.value), c.stored) << FieldTypeName(c.type) << " " << c.value;
    EXPECT_EQ(slot[0], 0xEE);  // unaligned, and nothing before the slot is touched
    if (c.stored) {
      EXPECT_EQ(ReadIntegerValue(c.type, slot + 1), c.value) << FieldTypeName(c.type);
      EXPECT_EQ(ReadNumberValue(c.type, slot + 1), static_cast<double>(c.value)) << FieldTypeName(c.type);
      const int32_t size = SlotSize(c.type, 0);
      // After a successful store, only the SlotSize(type, 0) bytes starting at slot+1 may change.
      // For example, an ftSmallint may change bytes 1 and 2 only.
      for (int32_t i = size + 1; i < 9; ++i) EXPECT_EQ(slot[i], 0xEE) << FieldTypeName(c.type);
    } else {
      for (uint8_t byte : slot) EXPECT_EQ(byte, 0xEE) << FieldTypeName(c.type) << " " << c.value;
    }
  }
}

// One 8-byte buffer is reused throughout. The double 2.5 reads as currency and as 2.5 ms of a
// date-time. The int32 3 reads as day 3 (3 × kMsPerDay ms) for ftDate but as 3 ms for ftTime, and
// a string type yields integer 0.
TEST(FieldValueTest, OtherTypesReadByTheirSlotLayout) {
  uint8_t slot[8];
  StoreSlot(slot, 2.5);
  EXPECT_EQ(ReadNumberValue(ftCurrency, slot), 2.5);
  EXPECT_EQ(ReadTemporalMs(ftDateTime, slot), 2.5);
  StoreSlot<int32_t>(slot, 3);
  EXPECT_EQ(ReadTemporalMs(ftDate, slot), 3.0 * kMsPerDay);
  EXPECT_EQ(ReadTemporalMs(ftTime, slot), 3.0);
  EXPECT_EQ(ReadIntegerValue(ftString, slot), 0);
  StoreBooleanValue(slot, true);
  EXPECT_EQ(LoadSlot<uint16_t>(slot), 1);
  StoreSlot<uint16_t>(slot, 256);  // any non-zero 16-bit value is true
  EXPECT_TRUE(ReadBooleanValue(slot));
  StoreBooleanValue(slot, false);
  EXPECT_FALSE(ReadBooleanValue(slot));
}

// With an 11-byte slot, 10 text bytes fit before the terminator. Every byte after the stored text
// is overwritten rather than left at 0xEE, and the last byte is always 0.
TEST(FieldValueTest, TextsAreCutOnCharacterBoundariesAndZeroFilled) {
  struct Case {
    std::string text;
    size_t slotSize;
    std::string stored;
  };
  const Case cases[] = {
      {"abc", 11, "abc"},
      {"exactly10!", 11, "exactly10!"},
      {"exactly10!x", 11, "exactly10!"},
      {"123456789\xE2\x82\xAC", 11, "123456789"},     // a euro sign would straddle the limit
      {"\xC3\xA4\xC3\xA4\xC3\xA4", 6, "\xC3\xA4\xC3\xA4"},
      {"\xF0\x9F\x98\x80", 4, ""},                   // a 4-byte character in 3 bytes of room
      {"ab\xFF" "cd", 4, "ab\xFF"},                  // a stray byte counts as one character
      {std::string("a\0b", 3), 11, "a"},             // the NUL ends the text on reading
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> slot(c.slotSize, 0xEE);
    StoreTextValue(slot.data(), slot.size(), std::string_view(c.text.data(), c.text.size()));
    EXPECT_EQ(ReadTextValue(slot.data(), slot.size()), c.stored) << c.text;
    EXPECT_EQ(slot.back(), 0) << c.text;
    for (size_t i = c.stored.size(); i < slot.size(); ++i) EXPECT_NE(slot[i], 0xEE) << c.text;
  }
  // A slot without a NUL gives all its bytes.
  const char full[3] = {'x', 'y', 'z'};
  EXPECT_EQ(ReadTextValue(full, 3), "xyz");
  // A text already in the slot is cut in place.
  char own[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  // Source and destination overlap here. The store reports 3 bytes kept, since the 4-byte slot
  // needs its last byte for the NUL.
  EXPECT_EQ(StoreTextValue(own, 4, std::string_view(own, 6)), 3u);
  EXPECT_EQ(std::string(own), "abc");
}

// The day and time are encoded from fixed parts, so the expected texts are exact. Each case fills
// the shared slot before formatting it, and ftBCD renders as an empty text.
TEST(FieldValueTest, ValueTextNamesEveryKeyTypeForMessages) {
  uint8_t slot[8] = {};
  int32_t day = 0, time = 0;
  ASSERT_TRUE(TryEncodeDayNumber(2024, 3, 15, day));
  ASSERT_TRUE(TryEncodeTimeOfDay(10, 30, 15, 250, time));
  struct Case {
    int type;
    std::function<void()> fill;
    std::string text;
  };
  const Case cases[] = {
      {ftSmallint, [&] { StoreSlot<int16_t>(slot, -3); }, "-3"},
      {ftLargeint, [&] { StoreSlot<int64_t>(slot, -5000000000LL); }, "-5000000000"},
      {ftBoolean, [&] { StoreBooleanValue(slot, true); }, "True"},
      {ftBoolean, [&] { StoreBooleanValue(slot, false); }, "False"},
      {ftFloat, [&] { StoreSlot(slot, 2.5); }, "2.5"},
      {ftCurrency, [&] { StoreSlot(slot, 0.1); }, "0.1"},
      {ftDate, [&] { StoreSlot(slot, day); }, "2024-03-15"},
      {ftTime, [&] { StoreSlot(slot, time); }, "10:30:15.250"},
      {ftDateTime, [&] { StoreSlot(slot, JoinDateTime(day, time)); }, "2024-03-15 10:30:15.250"},
      {ftBCD, [] {}, ""},
  };
  for (const Case& c : cases) {
    c.fill();
    EXPECT_EQ(ValueText(c.type, slot, 8), c.text) << FieldTypeName(c.type);
  }
  // Memo bytes come back verbatim, embedded NUL included. A null slot of size 0 gives "" for both
  // text and integer types.
  EXPECT_EQ(ValueText(ftMemo, "memo\0x", 6), std::string("memo\0x", 6));
  EXPECT_EQ(ValueText(ftString, nullptr, 0), "");
  EXPECT_EQ(ValueText(ftInteger, nullptr, 0), "");
}

}  // namespace
}  // namespace davuzi
