// Tests of the component base: ownership, free notification, insertion notices and the
// loading state.
#include "engine/access/Component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace davuzi {
namespace {

// Records what it is told and whether it is still alive.
class TProbe : public TComponent {
 public:
  // The name is set before AnnounceInsert so every receiver of the insert notice logs the new
  // name; in the tests below, inserting B reaches its sibling A before its owner Form.
  TProbe(TComponent* owner, std::vector<std::string>& log, const std::string& name)
      : TComponent(owner), log_(log) {
    SetName(name);
    AnnounceInsert();
  }
  // BeginDestroy runs first so Destroying() holds for the rest of teardown; this body logs before
  // TComponent's destructor frees the owned components, which is why an owner's "destroy" line
  // comes ahead of its children's.
  ~TProbe() override {
    BeginDestroy();
    log_.push_back("destroy " + Name());
  }
  using TComponent::BeginDestroy;
  // Counts calls of Loaded, which EndLoading makes once per loading pass.
  int loadedCalls = 0;

 protected:
  void Loaded() override { ++loadedCalls; }
  // The base handler runs first, then the notice is logged as "<receiver> saw insert of" or "saw
  // removal of" the component.
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    log_.push_back(Name() + (operation == opInsert ? " saw insert of " : " saw removal of ") + component->Name());
  }

 private:
  // Held by reference, so the vector must outlive the probe: each test declares it before any
  // probe because the destructor still writes to it.
  std::vector<std::string>& log_;
};

TEST(ComponentTest, OwnerFreesWhatItOwnsLastFirst) {
  std::vector<std::string> log;
  {
    TProbe form(nullptr, log, "Form");
    new TProbe(&form, log, "A");
    new TProbe(&form, log, "B");
    ASSERT_EQ(form.ComponentCount(), 2);
    EXPECT_EQ(form.Components(0)->Name(), "A");
    EXPECT_EQ(form.Components(1)->Owner(), &form);
    // Drops the insert notices so that only the destruction order is compared below.
    log.clear();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"destroy Form", "destroy B", "destroy A"}));
}

TEST(ComponentTest, ComponentFreedEarlyLeavesItsOwner) {
  std::vector<std::string> log;
  TProbe form(nullptr, log, "Form");
  auto* a = new TProbe(&form, log, "A");
  auto* b = new TProbe(&form, log, "B");
  EXPECT_EQ(log, (std::vector<std::string>{"Form saw insert of A", "A saw insert of B", "Form saw insert of B"}));
  log.clear();
  // The sibling hears of the removal before the owner, and the owner's list shrinks to B alone.
  delete a;
  EXPECT_EQ(log, (std::vector<std::string>{"B saw removal of A", "Form saw removal of A", "destroy A"}));
  ASSERT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(form.Components(0), b);
}

TEST(ComponentTest, FreeNotificationReachesTheOtherSideWhicheverDiesFirst) {
  std::vector<std::string> log;
  TProbe watcher(nullptr, log, "Watcher");
  {
    TProbe watched(nullptr, log, "Watched");
    watched.FreeNotification(&watcher);
    watched.FreeNotification(&watcher);  // once is enough
    // The repeated call and the null call add nothing: the log below holds a single removal
    // notice.
    watched.FreeNotification(nullptr);
    log.clear();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"Watcher saw removal of Watched", "destroy Watched"}));
  log.clear();
  {
    TProbe watched(nullptr, log, "Watched");
    auto* shortLived = new TProbe(nullptr, log, "ShortLived");
    watched.FreeNotification(shortLived);
    delete shortLived;  // the link goes with it
    watched.FreeNotification(&watcher);
    // With that link removed again there is no one left to tell, so only the destroy line is
    // logged.
    watched.RemoveFreeNotification(&watcher);
    log.clear();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"destroy Watched"}));
}

TEST(ComponentTest, LoadingEndsWithTheAfterLoadingStep) {
  std::vector<std::string> log;
  TProbe probe(nullptr, log, "Probe");
  EXPECT_FALSE(probe.Loading());
  probe.BeginLoading();
  EXPECT_TRUE(probe.Loading());
  EXPECT_EQ(probe.loadedCalls, 0);
  probe.EndLoading();
  EXPECT_FALSE(probe.Loading());
  EXPECT_EQ(probe.loadedCalls, 1);
}

TEST(ComponentTest, DestroyingIsVisibleToReceivers) {
  std::vector<std::string> log;
  TProbe probe(nullptr, log, "Probe");
  EXPECT_FALSE(probe.Destroying());
  probe.BeginLoading();
  // BeginDestroy also ends the loading state started just above.
  probe.BeginDestroy();
  EXPECT_TRUE(probe.Destroying());
  EXPECT_FALSE(probe.Loading());
}

}  // namespace
}  // namespace davuzi
