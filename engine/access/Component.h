// The small component base of the access layer: an owner that frees what it owns, a name,
// a loading state with an after-loading step, and free notification between components.
// Connections, sessions and cursors derive from it; the engine never needs a GUI for it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace davuzi {

class TComponent;

enum TOperation { opInsert, opRemove };

// Plain notification with the component that raises it.
using TNotifyEvent = std::function<void(TComponent* sender)>;
// Progress of a long operation, 0..100.
using TOnProgressEvent = std::function<void(TComponent* sender, int percent)>;

// Placeholder of the design-time "About" property; it has no run-time effect.
struct TTinyAboutBox {};

class TComponent {
 public:
  // Joins `owner` (may be null), which from then on frees this component unless it is
  // freed earlier. REQUIRES: a component with an owner was made with `new`.
  explicit TComponent(TComponent* owner = nullptr);
  // Sends the outstanding free notifications, frees the owned components (last first) and
  // leaves the owner.
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name) { name_ = name; }

  // The components this one owns, in order of insertion.
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  // REQUIRES: 0 <= index < ComponentCount().
  TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)).get(); }

  // ---- State ----
  // While loading from a form description, setters only record what needs other components.
  bool Loading() const { return loading_; }
  void BeginLoading() { loading_ = true; }
  // Leaves the loading state and runs Loaded(); errors of Loaded() go on to the caller.
  void EndLoading();
  // Design time: a few property rules are relaxed (an open connection closes silently).
  bool Designing() const { return designing_; }
  void SetDesigning(bool designing) { designing_ = designing; }
  // True from the start of destruction on.
  bool Destroying() const { return destroying_; }

  // ---- Free notification ----
  // `component` gets Notification(this, opRemove) when this component is destroyed; the link
  // goes both ways, so whichever dies first is forgotten by the other. Null is ignored.
  void FreeNotification(TComponent* component);
  // Drops the link made by FreeNotification, in both directions.
  void RemoveFreeNotification(TComponent* component);

 protected:
  // After loading has ended. The base does nothing.
  virtual void Loaded() {}
  // `component` was inserted into or is leaving the owner, or a component this one asked for
  // free notification is being destroyed. The base passes it on to the owned components.
  virtual void Notification(TComponent* component, TOperation operation);

  // Tells the owner (and through it the other owned components) that this component has
  // been inserted. Called by the most-derived constructor once the object is complete,
  // because during base construction receivers would see an unfinished object.
  void AnnounceInsert();
  // Marks the component as being destroyed and sends the free notifications and the
  // owner's removal notification. Idempotent; a destructor whose receivers still need
  // members of the derived class calls it first.
  void BeginDestroy();
  // Frees the owned components, last first. A destructor that must outlive its owned
  // components' destruction calls it before its members go.
  void DestroyComponents();
  // Leaves the owner's list without telling anyone (the owner's pointer only lets go). A
  // destructor that must change the owner's list under a lock of its own calls it last.
  void LeaveOwner();

 private:
  void DropLink(TComponent* component);

  TComponent* owner_;
  std::string name_;
  std::vector<std::unique_ptr<TComponent>> components_;
  // Components linked by free notification, in either direction.
  std::vector<TComponent*> freeNotifies_;
  bool loading_ = false;
  bool designing_ = false;
  bool destroying_ = false;
};

// Sets a flag for the life of a scope and clears it on every way out (re-entrancy guards).
class TFlagGuard {
 public:
  explicit TFlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagGuard() { flag_ = false; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace davuzi
