// The configuration's YAML reading layer: one document built from libyaml's events,
// and readers that record decoders use to take values out of it by key.
//
// Failures are thrown as yaml::DecodingError (from parse and from every read below);
// ConfigLoader::parse turns one into ConfigError with describe(). Nothing here recurses
// (building, merge lookups, destruction), and an alias refers to the anchored node itself
// (never a copy), so a text full of aliases costs no more to build than to scan. Reading through aliases is metered: once the values read add up to far more than
// the text itself, reading fails (see Document).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace panelwick::yaml {

// One step of a key path: a mapping key as written, or a list index from 0.
using PathElement = std::variant<std::string, std::size_t>;
using KeyPath = std::vector<PathElement>;

// "server.port", "pinned.[0].id"; the empty path is "the top level".
std::string pathText(const KeyPath&);

class DecodingError : public std::exception {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    DecodingError(Kind kind, KeyPath path, std::string detail, std::string key = {});

    // "Expected to decode <wanted> but found <found> instead."
    static DecodingError typeMismatch(KeyPath path, std::string_view wanted, std::string_view found);
    // `path` is the mapping's path, without the missing key.
    static DecodingError keyNotFound(KeyPath path, std::string key);
    static DecodingError dataCorrupted(KeyPath path, std::string detail);
    // What parse throws for any text libyaml or the document rules refuse.
    static DecodingError invalidYAML();

    Kind kind() const { return kind_; }
    const KeyPath& path() const { return path_; }
    const std::string& detail() const { return detail_; }
    const std::string& key() const { return key_; }  // keyNotFound only

    // The user's sentence, as describe() gives it.
    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const DecodingError& other) const;

private:
    Kind kind_;
    KeyPath path_;
    std::string detail_;
    std::string key_;
    std::string message_;
};

// "Wrong kind of value at <path>: <detail>" (type mismatch, value missing),
// "'<key>' is missing at <path>." (key missing), "<detail> (at <path>)" (data corrupted).
std::string describe(const DecodingError&);

enum class NodeKind : std::uint8_t { scalar, sequence, mapping };
enum class ScalarStyle : std::uint8_t { plain, singleQuoted, doubleQuoted, literal, folded };

using NodeId = std::uint32_t;

class Builder;

// An immutable YAML document: nodes in one arena, addressed by NodeId.
//
// Built by parse(): at most one document; an empty text (or only comments) is one empty
// plain scalar. Mapping keys are compared by their text alone (style and tag aside); a key
// twice in one mapping makes the text invalid. A plain untagged "<<" key merges the mapping
// it names, or each mapping of the list it names, into its own mapping: explicit keys win
// over merged ones, and earlier mappings of a merge list over later ones. Keys that are not
// scalars are kept out of key lookup (no record asks for them).
//
// Lookups and reads keep a cache and a meter inside, so one Document is read by one thread.
class Document {
public:
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    NodeId root() const { return root_; }
    NodeKind kind(NodeId) const;
    ScalarStyle style(NodeId) const;            // scalars; plain for collections
    bool tagged(NodeId) const;                  // an explicit tag ("!!str x", "!x")
    std::string_view text(NodeId) const;        // a scalar's value as written; empty otherwise
    std::span<const NodeId> items(NodeId) const;  // a sequence's items in order; empty otherwise
    // The value of `key` in a mapping, merge keys included; none when absent or not a mapping.
    std::optional<NodeId> find(NodeId mapping, std::string_view key) const;

    // The read meter: every value read costs a little plus its text's length. The allowance
    // is generous for any text read once, so only aliases repeated many times exhaust it;
    // charge() then throws a data-corrupted failure at `path`.
    void charge(std::size_t amount, const KeyPath& path) const;

private:
    friend Document parse(std::string_view);
    friend class Builder;
    Document();

    struct Node {
        NodeKind kind = NodeKind::scalar;
        ScalarStyle style = ScalarStyle::plain;
        bool tagged = false;
        bool mergedInto = false;      // a mapping that some "<<" names
        std::uint32_t first = 0;       // scalar: offset in text_; collections: offset in links_
        std::uint32_t count = 0;       // scalar: length; sequence: items; mapping: key/value pairs
        std::uint32_t mergeFirst = 0;  // mapping: merge sources in links_, in priority order
        std::uint32_t mergeCount = 0;
    };
    std::optional<NodeId> findExplicit(NodeId mapping, std::string_view key) const;

    std::vector<Node> nodes_;
    std::string text_;                // every scalar's text, back to back
    std::vector<NodeId> links_;       // sequence items; mapping pairs (key, value) sorted by key text
    NodeId root_ = 0;
    struct MergedKeyHash {
        std::size_t operator()(const std::pair<NodeId, std::string>& k) const noexcept {
            return std::hash<std::string>{}(k.second) * 31 + k.first;
        }
    };
    // Answers of merged lookups, by mapping and key.
    mutable std::unordered_map<std::pair<NodeId, std::string>, std::optional<NodeId>, MergedKeyHash> merged_;
    mutable std::size_t allowance_ = 0;
};

// Reads one document from UTF-8 text. Throws DecodingError::invalidYAML() for a syntax
// error, a second document, an undefined alias, a key twice in one mapping, a merge key
// that names anything but mappings, collections nested more than 32 deep, or any text
// libyaml refuses.
Document parse(std::string_view text);

class Mapping;
class Sequence;

// One node of a document together with its key path. A Value (and every Mapping and
// Sequence made from it) refers to its Document, which must outlive it.
class Value {
public:
    Value(const Document& document, NodeId node, KeyPath path);

    // The document's root, at the top level.
    static Value root(const Document&);

    const KeyPath& path() const { return path_; }
    NodeId node() const { return node_; }
    const Document& document() const { return *document_; }
    NodeKind kind() const;
    bool isScalar() const { return kind() == NodeKind::scalar; }

    // An empty plain scalar, or a plain "~", "null", "Null" or "NULL" (untagged).
    bool isNull() const;

    // Type mismatch "Mapping"/"Node" when not a mapping.
    Mapping mapping() const;
    // Type mismatch "Sequence"/"Node" when not a sequence.
    Sequence sequence() const;
    // Any scalar, exactly as written; type mismatch "Scalar"/"Mapping" or "Sequence".
    std::string text() const;
    // Plain untagged true/yes/on, false/no/off in any letter case; else "Bool"/"Scalar".
    bool boolean() const;
    // Plain scalars only: underscores dropped; "0"; a sign; then 0x, 0b, 0o, 0 (octal);
    // base-60 groups with ":"; else base 10. Anything else or past int64 is "Int"/"Scalar".
    std::int64_t integer() const;
    // boolean() without the failure: none when it would fail.
    std::optional<bool> booleanIfAny() const;

    // A record decoder's own refusal of this value: data corrupted at this path.
    [[noreturn]] void fail(std::string detail) const;

private:
    const Document* document_;
    NodeId node_;
    KeyPath path_;
};

class Mapping {
public:
    const KeyPath& path() const { return value_.path(); }
    const Value& value() const { return value_; }

    // The key is there, whatever its value (an empty value included): keys read by presence.
    bool contains(std::string_view key) const;
    // The key's value even when it is empty or null; none when the key is absent.
    std::optional<Value> present(std::string_view key) const;
    // None when the key is absent or its value counts as null (Value::isNull).
    std::optional<Value> optional(std::string_view key) const;
    // The key's value as it stands (null included); key missing at this mapping's path.
    Value required(std::string_view key) const;

    // Typed shorthands of the three reads above.
    std::optional<std::string> optionalText(std::string_view key) const;
    std::optional<bool> optionalBool(std::string_view key) const;
    std::optional<std::int64_t> optionalInt(std::string_view key) const;
    std::string requiredText(std::string_view key) const;
    bool requiredBool(std::string_view key) const;
    std::int64_t requiredInt(std::string_view key) const;

private:
    friend class Value;
    explicit Mapping(Value value) : value_(std::move(value)) {}
    Value value_;
};

class Sequence {
public:
    const KeyPath& path() const { return value_.path(); }
    std::size_t size() const;
    // The item at `index` (below size()), its path ending in the index.
    Value operator[](std::size_t index) const;

    class Iterator {
    public:
        Value operator*() const { return (*sequence_)[index_]; }
        Iterator& operator++() { ++index_; return *this; }
        bool operator==(const Iterator&) const = default;
    private:
        friend class Sequence;
        Iterator(const Sequence* sequence, std::size_t index) : sequence_(sequence), index_(index) {}
        const Sequence* sequence_;
        std::size_t index_;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

private:
    friend class Value;
    explicit Sequence(Value value) : value_(std::move(value)) {}
    Value value_;
};

}  // namespace panelwick::yaml
