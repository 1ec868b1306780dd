// Turns view values into a window's elements on every build, keeping what must outlive a build by element
// path: view-local state, lifecycle and change actions, running tasks, subscriptions, loaded images and the
// models the build read.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "WindowState.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"

namespace quarro::platform::ui {

class Reconciler {
 public:
  Reconciler(WindowState& window, boost::asio::any_io_executor executor, dispatch::Clock& clock);
  // Cancels the views' tasks.
  ~Reconciler();
  Reconciler(const Reconciler&) = delete;
  Reconciler& operator=(const Reconciler&) = delete;

  // Starts a build: nothing is seen yet.
  void begin();
  std::unique_ptr<Element> resolve(const View& v, std::shared_ptr<const Environment> env,
                                   const std::string& path, Element* parent, std::optional<Axis> axis);
  // Subscribes to the models the build read, and only to those.
  void observe(const std::vector<const ObservableObject*>& read);
  // Ends a build: views that left lose their state, tasks and subscriptions; then disappear, appear and
  // change actions run.
  void finish();

  // A presentation the build found switched on: what it shows, the path of the view that presents it, and the
  // environment there (its theme and app-defined values reach the presented content).
  struct Presented {
    PresentationData data;
    std::string anchorPath;
    std::shared_ptr<const Environment> env;
  };
  std::vector<Presented> pendingPresentations;

 private:
  struct Context;
  struct StateEntry {
    std::vector<std::shared_ptr<std::any>> slots;
    bool seen = false;
  };
  struct TaskEntry {
    std::string id;
    dispatch::Task task;
  };
  struct ReceiveEntry {
    AnyPublisher* publisher = nullptr;
    Subscription subscription;
    std::shared_ptr<std::function<void(const std::any&)>> handler;
  };
  struct ImageEntry {
    bool done = false;
    std::shared_ptr<const Bitmap> bitmap;
  };

  std::function<void()> invalidator();
  void resolveChildren(Element& e, const std::vector<View>& children, std::optional<Axis> axis);
  void resolveAsyncImage(Element& e, const ImageData& d, const std::string& path, std::optional<Axis> axis);
  void startTask(const std::string& path, const TaskData& d);
  void keepReceive(const std::string& path, const ReceiveData& d);

  WindowState& window_;
  boost::asio::any_io_executor executor_;
  dispatch::Clock& clock_;
  dispatch::Lifetime life_;

  std::unordered_map<std::string, StateEntry> states_;
  std::map<std::string, std::function<void()>> lifecycle_, newLifecycle_;
  std::vector<std::function<void()>> appearing_;
  std::map<std::string, std::any> changeValues_;
  std::vector<std::pair<const ChangeData*, std::string>> changesSeen_;
  std::map<std::string, TaskEntry> tasks_;
  std::set<std::string> tasksSeen_;
  std::map<std::string, ReceiveEntry> receives_;
  std::set<std::string> receivesSeen_;
  std::map<const ObservableObject*, std::shared_ptr<ObservableObject::Listener>> observed_;
  std::map<std::string, ImageEntry> images_;
  std::set<std::string> loading_;
};

}  // namespace quarro::platform::ui
