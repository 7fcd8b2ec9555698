/*
 * Replays scripted calls against a CallLights follower and checks, step by step, which switches it
 * asks for and which lights it remembers as its own. The steps of a case go to one follower in
 * order, so what one step leaves in it decides the next. Lights found off when a call begins are
 * switched on and remembered; later steps of that call can drop lights from that set but do not
 * add any. When the call ends, the lights still remembered and still on are switched off, and the
 * set is emptied.
 */
#include <gtest/gtest.h>

#include "core/lights/CallLights.hpp"

namespace panelwick {
namespace {

using Switches = std::vector<CallLights::Switch>;

TEST(CallLights, StepFollowsItsTable) {
    // One call to step and what must follow from it. lights is the full list as seen at that
    // moment, so leaving an id out means the light is missing. want is a vector and compares in
    // order, while ours is a set and compares by content alone.
    struct Step {
        bool inCall;
        Switches lights;
        Switches want;
        std::set<std::string> ours;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a call switches on only the lights that are off, and its end only those",
         {{true, {{"a", true}, {"b", false}}, {{"b", true}}, {"b"}},
          {false, {{"a", true}, {"b", true}}, {{"b", false}}, {}}}},
        {"the order of the given list is kept",
         {{true, {{"c", false}, {"a", false}, {"b", false}}, {{"c", true}, {"a", true}, {"b", true}}, {"a", "b", "c"}},
          {false, {{"b", true}, {"c", true}, {"a", true}}, {{"b", false}, {"c", false}, {"a", false}}, {}}}},
        {"a light seen off during the call is forgotten, even when on again at its end",
         {{true, {{"a", false}}, {{"a", true}}, {"a"}},
          {true, {{"a", false}}, {}, {}},
          {false, {{"a", true}}, {}, {}}}},
        {"a light missing during the call is forgotten",
         {{true, {{"a", false}, {"b", false}}, {{"a", true}, {"b", true}}, {"a", "b"}},
          {true, {{"b", true}}, {}, {"b"}},
          {false, {{"a", true}, {"b", true}}, {{"b", false}}, {}}}},
        {"a light that joins during the call is not touched",
         {{true, {{"a", false}}, {{"a", true}}, {"a"}},
          {true, {{"a", true}, {"n", false}}, {}, {"a"}},
          {false, {{"a", true}, {"n", true}}, {{"a", false}}, {}}}},
        {"a light switched off by the user is left off at the end",
         {{true, {{"a", false}}, {{"a", true}}, {"a"}},
          {false, {{"a", false}}, {}, {}}}},
        {"several changes of one call switch nothing new",
         {{true, {{"a", false}}, {{"a", true}}, {"a"}},
          {true, {{"a", true}}, {}, {"a"}},
          {true, {{"a", true}}, {}, {"a"}}}},
        {"no call, nothing",
         {{false, {{"a", false}, {"b", true}}, {}, {}},
          {false, {{"a", false}}, {}, {}}}},
        {"every light already on: nothing to remember",
         {{true, {{"a", true}}, {}, {}},
          {false, {{"a", true}}, {}, {}}}},
        {"a second call starts afresh",
         {{true, {{"a", false}}, {{"a", true}}, {"a"}},
          {false, {{"a", true}}, {{"a", false}}, {}},
          {true, {{"a", false}}, {{"a", true}}, {"a"}}}},
    };
    for (const auto& c : cases) {
        // A new follower per case keeps remembered lights from leaking into the next case; it must
        // outlive the inner loop, because the steps build on each other.
        CallLights follower;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& step = c.steps[i];
            // The call to step has to come first: it updates ours and inCall, which the next two
            // checks read.
            EXPECT_EQ(follower.step(step.inCall, step.lights), step.want) << c.name << ", step " << i;
            EXPECT_EQ(follower.ours, step.ours) << c.name << ", step " << i;
            EXPECT_EQ(follower.inCall, step.inCall);
        }
    }
}

}  // namespace
}  // namespace panelwick
