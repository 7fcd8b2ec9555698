/*
 * Writes JSON values as compact text and reads typed members out of parsed ones. Writing goes
 * through a Writer, whose small buffer collects the pieces before they reach the output string;
 * objects and arrays recurse through writeValue. Null members are left out of objects, and strings
 * are repaired where they are not valid UTF-8. On the reading side, the typed getters share one
 * lookup that treats a null member like a missing one, and they return none instead of converting
 * between types.
 */
#include "core/base/Json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "core/base/Text.hpp"

namespace panelwick::json {

namespace {

using Sink = Writer;

// What a byte needs inside a JSON string: 0 nothing, 1 an escape, 2 UTF-8 checking.
constexpr std::array<std::uint8_t, 256> byteClasses = [] {
    // Entries not set below stay 0, so 127 is written as it is. Each byte given class 1 here must
    // be handled by the switch in writeString.
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 0x20; ++c) classes[c] = 1;
    classes['"'] = classes['\\'] = classes['/'] = 1;
    for (int c = 0x80; c < 0x100; ++c) classes[c] = 2;
    return classes;
}();

// Alternates between plain runs copied in one piece, non-ASCII runs checked as a whole, and single
// bytes that need an escape. Each pass moves i past at least one byte, so the loop ends.
void writeString(Sink& out, std::string_view s) {
    static constexpr char digits[] = "0123456789abcdef";
    out.put('"');
    std::size_t i = 0;
    while (i < s.size()) {
        // A run of ASCII bytes written as they are.
        std::size_t j = i;
        while (j < s.size() && byteClasses[static_cast<unsigned char>(s[j])] == 0) ++j;
        // May be empty, when the string starts with a special byte or two of them stand side by
        // side.
        out.put(s.substr(i, j - i));
        i = j;
        if (i == s.size()) break;

        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // A run of non-ASCII bytes: written raw, repaired when invalid. No invalid
            // sequence reaches past an ASCII byte, so cutting the run there is exact.
            j = i;
            while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x80) ++j;
            const std::string_view run = s.substr(i, j - i);
            if (text::isValidUTF8(run)) {
                out.put(run);
            } else {
                text::appendRepairedUTF8(out.direct(), run);
            }
            i = j;
            continue;
        }
        switch (c) {
            case '"': out.put("\\\""); break;
            case '\\': out.put("\\\\"); break;
            case '/': out.put("\\/"); break;
            case '\b': out.put("\\b"); break;
            case '\f': out.put("\\f"); break;
            case '\n': out.put("\\n"); break;
            case '\r': out.put("\\r"); break;
            case '\t': out.put("\\t"); break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0x0F]};
                out.put(std::string_view(escape, sizeof escape));
            }
        }
        ++i;
    }
    out.put('"');
}

template <typename Number>
void writeNumber(Sink& out, Number n) {
    // The longest 64-bit integer takes 20 characters and the longest shortest-form double 24, so
    // to_chars has room and its error code needs no check.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.put(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

void writeDouble(Sink& out, double d) {
    // JSON has no notation for NaN or infinity, and writing either would make the whole text
    // unreadable to a parser.
    if (!std::isfinite(d)) {
        out.put('0');
        return;
    }
    // The shortest text that reads back as the same double.
    writeNumber(out, d);
}

bool isOmitted(const Value& v) { return v.is_null() || v.is_discarded(); }

// Declared ahead because writeObject and writeValue call each other.
void writeValue(Sink& out, const Value& v);

void writeObject(Sink& out, const Value::object_t& object) {
    // Checked up front so that the usual object is written straight from the map, with no copies
    // of its keys.
    const bool keysValid = std::all_of(object.begin(), object.end(),
                                       [](const auto& member) { return text::isValidUTF8(member.first); });
    out.put('{');
    bool first = true;
    const auto member = [&](std::string_view key, const Value& value) {
        // Returns before first is touched, so an omitted member leaves no stray comma, even at the
        // start.
        if (isOmitted(value)) return;
        if (!first) out.put(',');
        first = false;
        writeString(out, key);
        out.put(':');
        writeValue(out, value);
    };
    if (keysValid) {
        // The map already holds its keys in byte order.
        for (const auto& [key, value] : object) member(key, value);
    } else {
        // Repairing may reorder keys or make two equal; keep order and the first.
        std::vector<std::pair<std::string, const Value*>> members;
        members.reserve(object.size());
        for (const auto& [key, value] : object) {
            // Nulls are dropped before duplicates are looked for; otherwise a null could win over
            // a real value whose key repairs to the same text.
            if (!isOmitted(value)) members.emplace_back(text::repairUTF8(key), &value);
        }
        // Must be stable: among keys that became equal, the one earlier in the map stays in front
        // and is the one kept.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t k = 0; k < members.size(); ++k) {
            // Comparing with the neighbour is enough after sorting, and of three equal keys both
            // later ones are skipped.
            if (k > 0 && members[k].first == members[k - 1].first) continue;
            member(members[k].first, *members[k].second);
        }
    }
    out.put('}');
}

// Writes one value of any type, calling itself for nested ones, so stack use grows with the depth
// of nesting.
void writeValue(Sink& out, const Value& v) {
    switch (v.type()) {
        case Value::value_t::object:
            writeObject(out, *v.get_ptr<const Value::object_t*>());
            return;
        case Value::value_t::array: {
            out.put('[');
            bool first = true;
            for (const Value& element : *v.get_ptr<const Value::array_t*>()) {
                if (!first) out.put(',');
                first = false;
                // Unlike in an object, a null keeps its place here, since dropping it would shift
                // the index of each later element.
                if (isOmitted(element)) {
                    out.put("null");
                } else {
                    writeValue(out, element);
                }
            }
            out.put(']');
            return;
        }
        case Value::value_t::string:
            writeString(out, *v.get_ptr<const Value::string_t*>());
            return;
        case Value::value_t::boolean:
            out.put(*v.get_ptr<const Value::boolean_t*>() ? "true" : "false");
            return;
        case Value::value_t::number_integer:
            writeNumber(out, *v.get_ptr<const Value::number_integer_t*>());
            return;
        // Kept apart from the signed case, because values above the signed maximum would not fit
        // there.
        case Value::value_t::number_unsigned:
            writeNumber(out, *v.get_ptr<const Value::number_unsigned_t*>());
            return;
        case Value::value_t::number_float:
            writeDouble(out, *v.get_ptr<const Value::number_float_t*>());
            return;
        case Value::value_t::binary: {
            // Not part of the protocol; written as a list of byte values.
            out.put('[');
            bool first = true;
            for (const std::uint8_t b : *v.get_ptr<const Value::binary_t*>()) {
                if (!first) out.put(',');
                first = false;
                writeNumber(out, static_cast<unsigned>(b));
            }
            out.put(']');
            return;
        }
        case Value::value_t::null:
        case Value::value_t::discarded:
            out.put("null");
            return;
    }
}

// Gives null when object is not an object, when the key is missing and when its value is null. The
// pointer leads into object, so it holds only while that lives unchanged.
const Value* member(const Value& object, std::string_view key) {
    const auto* members = object.get_ptr<const Value::object_t*>();
    if (members == nullptr) return nullptr;
    const auto it = members->find(key);
    if (it == members->end() || it->second.is_null()) return nullptr;
    return &it->second;
}

}  // namespace

void Writer::put(std::string_view s) {
    // Compares with the room left instead of adding to used_, so a huge size cannot overflow the
    // sum.
    if (s.size() > sizeof buffer_ - used_) {
        // Earlier text has to go out first, also when s bypasses the buffer below, or the pieces
        // would land out of order.
        flush();
        if (s.size() > sizeof buffer_) {
            out_.append(s);
            return;
        }
    }
    std::memcpy(buffer_ + used_, s.data(), s.size());
    used_ += s.size();
}

// Does not set comma_, unlike the value methods: what follows the colon is this member's value and
// must not be preceded by a comma.
Writer& Writer::key(std::string_view k) {
    separate();
    writeString(*this, k);
    put(':');
    return *this;
}

Writer& Writer::string(std::string_view s) {
    separate();
    writeString(*this, s);
    // Set only after the string is written, so the comma goes before the next item and none trails
    // the last.
    comma_ = true;
    return *this;
}

Writer& Writer::boolean(bool b) {
    separate();
    put(b ? std::string_view("true") : std::string_view("false"));
    comma_ = true;
    return *this;
}

Writer& Writer::integer(std::int64_t n) {
    separate();
    writeNumber(*this, n);
    comma_ = true;
    return *this;
}

// Omission applies only inside objects, so a null passed here is written as "null".
Writer& Writer::value(const Value& v) {
    separate();
    writeValue(*this, v);
    comma_ = true;
    return *this;
}

void writeTo(std::string& out, const Value& v) {
    // No flush is called here; the writer goes out of scope on return, and write() reads out only
    // after that.
    Writer writer(out);
    writer.value(v);
}

std::string write(const Value& v) {
    std::string out;
    writeTo(out, v);
    return out;
}

std::optional<Value> parse(std::string_view text) {
    try {
        // The null pointer means no parser callback, and false makes malformed text come back as a
        // discarded value instead of an exception. A text of just null is valid and gives a null
        // Value, not none.
        Value v = Value::parse(text.begin(), text.end(), nullptr, false);
        if (v.is_discarded()) return std::nullopt;
        return v;
    } catch (...) {
        // Only an allocation failure can get here.
        return std::nullopt;
    }
}

std::optional<std::string> string(const Value& object, std::string_view key) {
    const Value* v = member(object, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return *v->get_ptr<const Value::string_t*>();
}

// Accepts whole-number types only: 3.0 is stored as a float and gives none.
std::optional<std::int64_t> integer(const Value& object, std::string_view key) {
    const Value* v = member(object, key);
    if (v == nullptr) return std::nullopt;
    // By type, not get_ptr: nlohmann hands out its signed pointer for unsigned values too.
    if (v->type() == Value::value_t::number_integer) return v->get<std::int64_t>();
    // The usual path for parsed numbers, as nlohmann stores those without a minus sign as
    // unsigned. 9223372036854775807 still passes, while one more gives none instead of wrapping to
    // a negative number.
    if (v->type() == Value::value_t::number_unsigned) {
        const auto n = v->get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(n);
        }
    }
    return std::nullopt;
}

std::optional<bool> boolean(const Value& object, std::string_view key) {
    const Value* v = member(object, key);
    if (v == nullptr || !v->is_boolean()) return std::nullopt;
    return *v->get_ptr<const Value::boolean_t*>();
}

// Lets a caller tell a missing or null member from one of the wrong type, as the getters above
// return none for both. It is also true when object is not an object at all.
bool isAbsent(const Value& object, std::string_view key) { return member(object, key) == nullptr; }

}  // namespace panelwick::json
