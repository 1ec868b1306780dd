// The one load state: each state answers only its own question, and a failure keeps its own kind.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "models/LoadState.hpp"

namespace quarro::app {
namespace {

using State = LoadState<int>;

// Builds one value of each state and asks every question of it, so a state that answers yes to a
// second question fails here.
TEST(LoadState, EachStateAnswersOnlyItsOwnQuestion) {
  struct Case {
    const char* name;
    State state;
    bool notLoaded, loading, loaded, failed;
  };
  for (const auto& c : {Case{"default", State{}, true, false, false, false},
                        Case{"loading", State::loading(), false, true, false, false},
                        Case{"loaded", State::loaded(7), false, false, true, false},
                        Case{"failed", State::failed("Couldn't load."), false, false, false, true}}) {
    // All cases run through the same assertions; the trace adds the state's name to a failure
    // message.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.state.isNotLoaded(), c.notLoaded);
    EXPECT_EQ(c.state.isLoading(), c.loading);
    EXPECT_EQ(c.state.isLoaded(), c.loaded);
    EXPECT_EQ(c.state.isFailed(), c.failed);
    // value() and error() return null pointers outside their own state, so a caller can test the
    // pointer instead of asking for the state first.
    EXPECT_EQ(c.state.value() != nullptr, c.loaded);
    EXPECT_EQ(c.state.error() != nullptr, c.failed);
    EXPECT_EQ(c.state.failure().has_value(), c.failed);
  }
  // The pointer leads into the temporary state, which lives until the comparison is done; keeping
  // the pointer beyond this statement would leave it dangling.
  EXPECT_EQ(*State::loaded(7).value(), 7);
  EXPECT_EQ(*State::failed("Couldn't load.").error(), "Couldn't load.");
}

TEST(LoadState, EqualityComparesTheStateAndWhatItCarries) {
  EXPECT_EQ(State::loaded(7), State::loaded(7));
  EXPECT_NE(State::loaded(7), State::loaded(8));
  EXPECT_NE(State::failed("a"), State::failed("b"));
  EXPECT_NE(State{}, State::loading());

  // A model that tells failures apart keeps them as a variant of its own.
  struct Expired {
    // The variant can be compared only if each of its alternatives can, so this empty type needs
    // its own equality.
    bool operator==(const Expired&) const = default;
  };
  using Told = LoadState<int, std::variant<std::string, Expired>>;
  // errorAs gives null both for a failure of another kind and for a state that is no failure, as
  // the next two checks show.
  EXPECT_TRUE(Told::failed(Expired{}).errorAs<Expired>());
  EXPECT_FALSE(Told::failed(std::string("Couldn't load.")).errorAs<Expired>());
  EXPECT_FALSE(Told::loaded(7).errorAs<Expired>());
  // Failures of different kinds are unequal whatever they hold.
  EXPECT_NE(Told::failed(Expired{}), Told::failed(std::string("Couldn't load.")));
}

}  // namespace
}  // namespace quarro::app
