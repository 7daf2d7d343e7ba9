#include "engine/access/Component.h"

#include <algorithm>

namespace davuzi {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->components_.emplace_back(this);
}

TComponent::~TComponent() {
  BeginDestroy();
  DestroyComponents();
  LeaveOwner();
}

void TComponent::LeaveOwner() {
  if (owner_ == nullptr) return;
  auto& siblings = owner_->components_;
  auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
  // This object is being destroyed already: the owner's pointer only lets go.
  if (it != siblings.end()) {
    (void)it->release();
    siblings.erase(it);
  }
  owner_ = nullptr;
}

void TComponent::EndLoading() {
  loading_ = false;
  Loaded();
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) != freeNotifies_.end()) return;
  freeNotifies_.push_back(component);
  component->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  DropLink(component);
  component->DropLink(this);
}

void TComponent::DropLink(TComponent* component) {
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), component), freeNotifies_.end());
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // A receiver may free owned components; walk a snapshot and skip those gone meanwhile.
  std::vector<TComponent*> owned;
  owned.reserve(components_.size());
  for (const auto& c : components_) owned.push_back(c.get());
  for (TComponent* child : owned) {
    if (child == component) continue;
    bool stillOwned = std::any_of(components_.begin(), components_.end(),
                                  [child](const auto& c) { return c.get() == child; });
    if (stillOwned) child->Notification(component, operation);
  }
}

void TComponent::AnnounceInsert() {
  if (owner_ != nullptr) owner_->Notification(this, opInsert);
}

void TComponent::BeginDestroy() {
  if (destroying_) return;
  destroying_ = true;
  loading_ = false;
  // Each receiver is unlinked before it is told, so a receiver that frees itself or
  // others in its handler never sees this component again.
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    other->DropLink(this);
    other->Notification(this, opRemove);
  }
  if (owner_ != nullptr && !owner_->destroying_) owner_->Notification(this, opRemove);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    std::unique_ptr<TComponent> last = std::move(components_.back());
    components_.pop_back();
    last->owner_ = nullptr;
    last.reset();
  }
}

}  // namespace davuzi
