// A model whose published fields tell the view hosts that read them to rebuild.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace quarro::platform::ui {

class ObservableObject {
 public:
  ObservableObject() = default;
  ObservableObject(const ObservableObject&) = delete;
  ObservableObject& operator=(const ObservableObject&) = delete;
  virtual ~ObservableObject() = default;

  using Listener = std::function<void()>;
  // The listener runs on every change while the returned token lives.
  std::shared_ptr<Listener> subscribe(Listener listener);
  // Tells subscribers that a field changed.
  void objectWillChange();
  // Records that the build in progress read this model.
  void noteAccess() const;

 private:
  std::vector<std::weak_ptr<Listener>> listeners_;
};

// Collects the models read while a view body builds (one per thread).
class ObservationScope {
 public:
  ObservationScope();
  ~ObservationScope();
  ObservationScope(const ObservationScope&) = delete;
  ObservationScope& operator=(const ObservationScope&) = delete;
  static ObservationScope* current();
  void record(const ObservableObject* object);
  const std::vector<const ObservableObject*>& objects() const { return objects_; }

 private:
  std::vector<const ObservableObject*> objects_;
  ObservationScope* previous_;
};

}  // namespace quarro::platform::ui
