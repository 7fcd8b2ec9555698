/*
 * Builds the errors of YAML decoding, with their readable text, and the views through which a
 * document is read. A DecodingError composes its message once, in its constructor, by passing
 * itself to describe(), which uses pathText() to name the place. A Value joins a document, a node
 * and the path that led there, and Mapping and Sequence are made from a Value. Carrying the path
 * along lets an error say where it arose.
 */
#include "core/Yaml.hpp"

#include <stdexcept>

namespace panelwick::yaml {

// Names are joined by dots and indexes stand in brackets, also after a dot: the path apps, 0,
// label becomes "apps.[0].label".
std::string pathText(const KeyPath& path) {
    if (path.empty()) return "the top level";
    std::string out;
    for (const auto& element : path) {
        if (!out.empty()) out += '.';
        if (const auto* name = std::get_if<std::string>(&element)) {
            out += *name;
        } else {
            out += '[' + std::to_string(std::get<std::size_t>(element)) + ']';
        }
    }
    return out;
}

DecodingError::DecodingError(Kind kind, KeyPath path, std::string detail, std::string key)
    : kind_(kind), path_(std::move(path)), detail_(std::move(detail)), key_(std::move(key)) {
    // Done in the body, when the four fields that describe() reads have been set from the
    // arguments.
    message_ = describe(*this);
}

DecodingError DecodingError::typeMismatch(KeyPath path, std::string_view wanted, std::string_view found) {
    return {Kind::typeMismatch, std::move(path),
            "Expected to decode " + std::string(wanted) + " but found " + std::string(found) + " instead."};
}

DecodingError DecodingError::keyNotFound(KeyPath path, std::string key) {
    // The key is passed twice: inside the detail, and by itself for describe(), which builds its
    // sentence from the key and not from the detail.
    return {Kind::keyNotFound, std::move(path), "No value associated with key " + key + ".", key};
}

DecodingError DecodingError::dataCorrupted(KeyPath path, std::string detail) {
    return {Kind::dataCorrupted, std::move(path), std::move(detail)};
}

DecodingError DecodingError::invalidYAML() { return dataCorrupted({}, "The given data was not valid YAML."); }

// The message is left out because it is derived from these four fields.
bool DecodingError::operator==(const DecodingError& other) const {
    return kind_ == other.kind_ && path_ == other.path_ && detail_ == other.detail_ && key_ == other.key_;
}

std::string describe(const DecodingError& error) {
    switch (error.kind()) {
    case DecodingError::Kind::typeMismatch:
    case DecodingError::Kind::valueNotFound:
        return "Wrong kind of value at " + pathText(error.path()) + ": " + error.detail();
    case DecodingError::Kind::keyNotFound:
        return "'" + error.key() + "' is missing at " + pathText(error.path()) + ".";
    case DecodingError::Kind::dataCorrupted:
        // The detail comes first here because it is a full statement by itself; invalidYAML() has
        // an empty path and so ends in "(at the top level)".
        return error.detail() + " (at " + pathText(error.path()) + ")";
    }
    return error.detail();
}

// Stubs until the document builder lands.
Document::Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;
// at() checks the range, so an ID outside the node list throws std::out_of_range.
NodeKind Document::kind(NodeId id) const { return nodes_.at(id).kind; }
ScalarStyle Document::style(NodeId id) const { return nodes_.at(id).style; }
bool Document::tagged(NodeId id) const { return nodes_.at(id).tagged; }
std::string_view Document::text(NodeId) const { return {}; }
std::span<const NodeId> Document::items(NodeId) const { return {}; }
std::optional<NodeId> Document::find(NodeId, std::string_view) const { return std::nullopt; }
std::optional<NodeId> Document::findExplicit(NodeId, std::string_view) const { return std::nullopt; }
void Document::charge(std::size_t, const KeyPath&) const {}

Document parse(std::string_view) { throw DecodingError::invalidYAML(); }

// Stores a pointer and no copy, so the document must outlive its values. Moving the document does
// not redirect them to its new place.
Value::Value(const Document& document, NodeId node, KeyPath path)
    : document_(&document), node_(node), path_(std::move(path)) {}
// The root has an empty path, which pathText() renders as "the top level".
Value Value::root(const Document& document) { return {document, document.root(), {}}; }
NodeKind Value::kind() const { return document_->kind(node_); }
bool Value::isNull() const { return false; }
Mapping Value::mapping() const { return Mapping(*this); }
Sequence Value::sequence() const { return Sequence(*this); }
std::string Value::text() const { return {}; }
bool Value::boolean() const { return false; }
std::int64_t Value::integer() const { return 0; }
std::optional<bool> Value::booleanIfAny() const { return std::nullopt; }
// Does not return: it throws dataCorrupted with this value's path, so callers supply only the
// detail.
void Value::fail(std::string detail) const { throw DecodingError::dataCorrupted(path_, std::move(detail)); }

bool Mapping::contains(std::string_view) const { return false; }
std::optional<Value> Mapping::present(std::string_view) const { return std::nullopt; }
std::optional<Value> Mapping::optional(std::string_view) const { return std::nullopt; }
Value Mapping::required(std::string_view key) const {
    // The missing key is passed separately and not added to the path, so the message names the key
    // and the place where it was sought.
    throw DecodingError::keyNotFound(path(), std::string(key));
}
std::optional<std::string> Mapping::optionalText(std::string_view) const { return std::nullopt; }
std::optional<bool> Mapping::optionalBool(std::string_view) const { return std::nullopt; }
std::optional<std::int64_t> Mapping::optionalInt(std::string_view) const { return std::nullopt; }
// required() runs first, so a missing key is reported as such before any conversion of the value.
std::string Mapping::requiredText(std::string_view key) const { return required(key).text(); }
bool Mapping::requiredBool(std::string_view key) const { return required(key).boolean(); }
std::int64_t Mapping::requiredInt(std::string_view key) const { return required(key).integer(); }

std::size_t Sequence::size() const { return 0; }
Value Sequence::operator[](std::size_t index) const {
    // The path is copied and extended, which leaves the sequence's own path untouched: element 2
    // of apps gets "apps.[2]".
    KeyPath path = value_.path();
    path.emplace_back(index);
    return {value_.document(), value_.document().items(value_.node())[index], std::move(path)};
}

}  // namespace panelwick::yaml
