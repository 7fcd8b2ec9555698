// Random sources for tests: scripted bytes, or a seeded generator.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/Random.hpp"

namespace panelwick::test {

// Hands out the bytes it was given, in order; running dry fails the test (and gives 0s).
class ScriptedRandom : public RandomSource {
public:
    ScriptedRandom() = default;
    ScriptedRandom(std::initializer_list<std::uint8_t> bytes) : bytes_(bytes) {}

    void add(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
    void add(std::initializer_list<std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes); }
    // Four big-endian bytes: one 32-bit draw of random::uniform.
    void addWord(std::uint32_t v) {
        add({static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
             static_cast<std::uint8_t>(v)});
    }
    void addRepeated(std::uint8_t byte, std::size_t count) { bytes_.insert(bytes_.end(), count, byte); }

    std::size_t left() const { return bytes_.size(); }
    std::size_t used() const { return used_; }

    void fill(std::span<std::uint8_t> out) override {
        for (auto& b : out) {
            if (bytes_.empty()) {
                ADD_FAILURE() << "ScriptedRandom ran out of bytes";
                b = 0;
                continue;
            }
            b = bytes_.front();
            bytes_.pop_front();
            ++used_;
        }
    }

private:
    std::deque<std::uint8_t> bytes_;
    std::size_t used_ = 0;
};

// Deterministic but varied bytes, for tests that need many draws.
class SeededRandom : public RandomSource {
public:
    explicit SeededRandom(std::uint32_t seed) : engine_(seed) {}
    void fill(std::span<std::uint8_t> out) override {
        for (auto& b : out) b = static_cast<std::uint8_t>(engine_() & 0xff);
    }

private:
    std::mt19937 engine_;
};

}  // namespace panelwick::test
