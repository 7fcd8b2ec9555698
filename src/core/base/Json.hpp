// JSON in the protocol's form. Values are built as nlohmann::json (whose objects keep
// keys sorted); writing and strict reading are ours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace panelwick::json {

using Value = nlohmann::json;

// Compact, keys ascending at every depth, "/" as "\/", non-ASCII raw, invalid UTF-8
// repaired to U+FFFD, nulls never written as members (leave absent optionals out).
// Never throws.
std::string write(const Value&);
void writeTo(std::string& out, const Value&);

// Writes JSON of the same form straight into a string, with no value tree in between:
// for records whose members the caller gives in ascending byte order of their keys.
// Small writes are batched in a buffer of its own and appended when it fills, on
// flush() and when the writer goes.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() { flush(); }

    Writer& beginObject() { return open('{'); }
    Writer& endObject() { return close('}'); }
    Writer& beginArray() { return open('['); }
    Writer& endArray() { return close(']'); }
    // An object member's key; the value written next is its value.
    Writer& key(std::string_view);
    Writer& string(std::string_view);
    Writer& boolean(bool);
    Writer& integer(std::int64_t);
    Writer& value(const Value&);

    void flush() {
        out_.append(buffer_, used_);
        used_ = 0;
    }

    // The low-level sink the value writer shares.
    void put(char c) {
        if (used_ == sizeof buffer_) flush();
        buffer_[used_++] = c;
    }
    void put(std::string_view);
    std::string& direct() {
        flush();
        return out_;
    }

private:
    void separate() {
        if (comma_) put(',');
        comma_ = false;
    }
    Writer& open(char c) {
        separate();
        put(c);
        return *this;
    }
    Writer& close(char c) {
        put(c);
        comma_ = true;
        return *this;
    }

    std::string& out_;
    bool comma_ = false;
    std::size_t used_ = 0;
    char buffer_[4096];
};

// Non-throwing parse; none on any syntax error or invalid UTF-8.
std::optional<Value> parse(std::string_view);

// Strict member reads of an object. Each gives none when the key is missing, null,
// or of another type. Integers must be whole JSON integers that fit int64 (1.0 and
// 1e3 are not integers; numbers past 64 bits are none).
std::optional<std::string> string(const Value& object, std::string_view key);
std::optional<std::int64_t> integer(const Value& object, std::string_view key);
std::optional<bool> boolean(const Value& object, std::string_view key);
// True when the key is absent or null.
bool isAbsent(const Value& object, std::string_view key);

}  // namespace panelwick::json
