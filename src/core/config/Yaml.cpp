/*
 * Turns YAML text into a compact node table and reads typed values from it, with errors that say
 * where in the document they arose. parse feeds libyaml's events to Builder, which fills flat
 * arrays of nodes, text bytes and links; a node finds its content by offset and count. Value,
 * Mapping and Sequence are small readers holding a pointer to the Document and a key path, so the
 * Document must outlive them and stay where it is. Reads draw on one allowance kept in the
 * Document, which bounds the work that repeated aliases can cause.
 */
#include "core/config/Yaml.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include <yaml.h>

namespace panelwick::yaml {

// Every element after the first gets a dot, indexes included: "servers", 2, "port" becomes
// "servers.[2].port".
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
    // Done in the body because describe reads the other members through the finished object.
    message_ = describe(*this);
}

DecodingError DecodingError::typeMismatch(KeyPath path, std::string_view wanted, std::string_view found) {
    return {Kind::typeMismatch, std::move(path),
            "Expected to decode " + std::string(wanted) + " but found " + std::string(found) + " instead."};
}

DecodingError DecodingError::keyNotFound(KeyPath path, std::string key) {
    return {Kind::keyNotFound, std::move(path), "No value associated with key " + key + ".", key};
}

DecodingError DecodingError::dataCorrupted(KeyPath path, std::string detail) {
    return {Kind::dataCorrupted, std::move(path), std::move(detail)};
}

DecodingError DecodingError::invalidYAML() { return dataCorrupted({}, "The given data was not valid YAML."); }

// The message is left out because it is derived from the four fields compared.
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
        return error.detail() + " (at " + pathText(error.path()) + ")";
    }
    return error.detail();
}


// ---- Document ----

namespace {

constexpr std::size_t kReadCost = 16;                 // per value read, on top of its text
constexpr std::size_t kAllowanceBase = 1 << 20;       // bytes any document may read
constexpr std::size_t kAllowancePerByte = 64;         // and this much per byte of its text
// libyaml rescans every open flow level at each token, so deep nesting costs time for
// every token after it; no configuration comes near this depth.
constexpr std::size_t kMaxDepth = 32;
// Nodes keep offsets and counts in 32 bits. The builder checks against this limit before each
// narrowing cast.
constexpr std::size_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();

constexpr const char* kTooMuch = "The aliases in the given data expand to too much data.";

// Only these spellings count, so "nULL" is ordinary text. The empty case covers a key with nothing
// after its colon.
bool isNullText(std::string_view text) {
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is lowered, so `word` must be given in lower case.
bool equalsIgnoringCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lower(text[i]) != word[i]) return false;
    }
    return true;
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Larger than any base used here, so the caller's range test also rejects characters that are
    // no digits.
    return 99;
}

// The magnitude of `digits` in `base`; none when empty, a digit is out of range or it
// passes 64 bits.
std::optional<std::uint64_t> magnitude(std::string_view digits, int base) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const int digit = digitValue(c);
        if (digit >= base) return std::nullopt;
        const auto b = static_cast<std::uint64_t>(base);
        // Tests before multiplying, as unsigned overflow would wrap unnoticed. In base 10,
        // 1844674407370955161 may still take a final 5, giving the 64-bit maximum, but not a 6.
        if (value > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(digit)) / b) {
            return std::nullopt;
        }
        value = value * b + static_cast<std::uint64_t>(digit);
    }
    return value;
}

// "1:30:05": a decimal first group, then groups of one or two digits below 60.
std::optional<std::uint64_t> sexagesimal(std::string_view text) {
    std::uint64_t value = 0;
    bool first = true;
    while (true) {
        const std::size_t colon = text.find(':');
        const std::string_view group = text.substr(0, colon);
        std::optional<std::uint64_t> part = magnitude(group, 10);
        if (!part) return std::nullopt;
        // The first group has no upper limit of its own, so "90:00" is 5400; later groups must
        // stay below 60.
        if (!first && (group.size() > 2 || *part >= 60)) return std::nullopt;
        if (!first) {
            if (value > (std::numeric_limits<std::uint64_t>::max() - *part) / 60) return std::nullopt;
            value = value * 60 + *part;
        } else {
            value = *part;
        }
        first = false;
        if (colon == std::string_view::npos) return value;
        text.remove_prefix(colon + 1);
    }
}

// Drops underscores, takes at most one sign, then lets the prefix choose the base. The longer
// prefixes are tested before the bare "0" that means octal. Prefixes are lower case only. The sign
// is applied last, to an unsigned magnitude, so both ends of the signed range can be reached.
std::optional<std::int64_t> parseInteger(std::string_view written) {
    std::string text;
    text.reserve(written.size());
    for (char c : written) {
        if (c != '_') text += c;
    }
    if (text == "0") return 0;
    std::string_view rest = text;
    bool negative = false;
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    std::optional<std::uint64_t> value;
    if (rest.starts_with("0x")) {
        value = magnitude(rest.substr(2), 16);
    } else if (rest.starts_with("0b")) {
        value = magnitude(rest.substr(2), 2);
    } else if (rest.starts_with("0o")) {
        value = magnitude(rest.substr(2), 8);
    } else if (rest.starts_with("0")) {
        // "0" after a sign is zero; "010" is eight, "08443" nothing.
        value = rest.size() == 1 ? std::optional<std::uint64_t>(0) : magnitude(rest.substr(1), 8);
    } else if (rest.find(':') != std::string_view::npos) {
        value = sexagesimal(rest);
    } else {
        value = magnitude(rest, 10);
    }
    if (!value) return std::nullopt;
    constexpr auto maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        // The negative side reaches one further than the positive. The magnitude
        // 9223372036854775808 is returned as the minimum directly, because it does not fit the
        // signed type and so could not be cast and negated like the others.
        if (*value > maxPositive + 1) return std::nullopt;
        if (*value == maxPositive + 1) return std::numeric_limits<std::int64_t>::min();
        return -static_cast<std::int64_t>(*value);
    }
    if (*value > maxPositive) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

// The style matters later: only plain scalars can be read as null, a boolean or an integer.
ScalarStyle styleOf(yaml_scalar_style_t style) {
    switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::singleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::doubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::literal;
    case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::folded;
    default: return ScalarStyle::plain;
    }
}

struct Invalid {};  // thrown inside the builder, turned into invalidYAML() at its edge

}  // namespace

Document::Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

// These accessors do not check the id; it must have come from this same document.
NodeKind Document::kind(NodeId id) const { return nodes_[id].kind; }
ScalarStyle Document::style(NodeId id) const { return nodes_[id].style; }
bool Document::tagged(NodeId id) const { return nodes_[id].tagged; }

// For a scalar, `first` and `count` are a byte range in the shared text. The view points into the
// document and is good only while that text stays in place.
std::string_view Document::text(NodeId id) const {
    const Node& node = nodes_[id];
    if (node.kind != NodeKind::scalar) return {};
    return std::string_view(text_).substr(node.first, node.count);
}

std::span<const NodeId> Document::items(NodeId id) const {
    const Node& node = nodes_[id];
    if (node.kind != NodeKind::sequence) return {};
    return std::span<const NodeId>(links_).subspan(node.first, node.count);
}

// Precondition: the node is a mapping. Its links alternate key and value, so pair `mid` has its
// key at first + 2 * mid and its value right after. Among the keys a, c, e, looking for "c"
// narrows 0..3 to 0..1 and then to 1..1, where the match is confirmed.
std::optional<NodeId> Document::findExplicit(NodeId mapping, std::string_view key) const {
    const Node& node = nodes_[mapping];
    // Pairs are sorted by key text: binary search over pair indexes.
    std::size_t low = 0;
    std::size_t high = node.count;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        const std::string_view candidate = text(links_[node.first + 2 * mid]);
        if (candidate < key) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    // `low` is now the first key not less than the one wanted, which may be a different key or one
    // past the end.
    if (low < node.count && text(links_[node.first + 2 * low]) == key) return links_[node.first + 2 * low + 1];
    return std::nullopt;
}

std::optional<NodeId> Document::find(NodeId mapping, std::string_view key) const {
    if (nodes_[mapping].kind != NodeKind::mapping) return std::nullopt;
    // A mapping's own keys win over anything merged into it, and this common case never touches
    // the cache.
    if (auto found = findExplicit(mapping, key)) return found;
    if (nodes_[mapping].mergeCount == 0) return std::nullopt;

    // A merged lookup is the first hit, depth first, over the merge sources in priority
    // order, without recursion. The answers for mappings that some "<<" names are
    // remembered by (mapping, key), so sources shared by many mappings are searched once.
    std::string keyText(key);
    // Writes to the cache although find is const, so threads sharing one document need their own
    // locking. Mappings that no merge names are not stored, which keeps the cache from growing
    // with every ordinary lookup.
    const auto remember = [&](NodeId node, std::optional<NodeId> answer) {
        if (nodes_[node].mergedInto) merged_[{node, keyText}] = answer;
    };
    if (auto known = merged_.find({mapping, keyText}); known != merged_.end()) return known->second;
    // A mapping whose merge sources are being searched, and the position of the next source to
    // try.
    struct Frame {
        NodeId node;
        std::uint32_t next;
    };
    std::vector<Frame> stack{{mapping, 0}};
    std::optional<NodeId> result;
    bool answered = false;  // `result` holds the answer of the source just looked at
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // A hit below is also the answer for each mapping still on the stack, so the stack unwinds
        // here, recording it for each one on the way.
        if (answered && result) {
            remember(frame.node, result);
            stack.pop_back();
            continue;
        }
        answered = false;
        const Node& node = nodes_[frame.node];
        // All sources are used up without a hit. This "none" is remembered too, then handed to the
        // mapping underneath, which goes on with its next source.
        if (frame.next == node.mergeCount) {
            remember(frame.node, std::nullopt);
            stack.pop_back();
            result = std::nullopt;
            answered = true;
            continue;
        }
        // `next` moves on before any push, because push_back may relocate the frames and leave
        // `frame` dangling.
        const NodeId source = links_[node.mergeFirst + frame.next++];
        result = findExplicit(source, key);
        answered = true;
        // A source with no merges of its own has given its final answer, found or not. With A
        // merging B and C, and B merging D, the order tried is B, D, C.
        if (result || nodes_[source].mergeCount == 0) continue;
        if (auto known = merged_.find({source, keyText}); known != merged_.end()) {
            result = known->second;
            continue;
        }
        answered = false;
        stack.push_back({source, 0});
    }
    return result;
}

// Comparing first keeps the unsigned allowance from wrapping below zero. The allowance falls even
// through a const document, and nothing here gives it back.
void Document::charge(std::size_t amount, const KeyPath& path) const {
    if (amount > allowance_) throw DecodingError::dataCorrupted(path, kTooMuch);
    allowance_ -= amount;
}

namespace {

// Owns libyaml's parser and the event of the moment.
class EventSource {
public:
    // libyaml reads the caller's bytes in place, so `text` must stay alive as long as this object.
    explicit EventSource(std::string_view text) {
        if (!yaml_parser_initialize(&parser_)) throw std::bad_alloc();
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        // Setting the encoding stops libyaml from guessing it, so UTF-16 input is not accepted on
        // the strength of its byte order mark.
        yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
    }
    ~EventSource() {
        if (haveEvent_) yaml_event_delete(&event_);
        yaml_parser_delete(&parser_);
    }
    // A copy would share the parser's and event's buffers and free them twice.
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    // Frees the previous event first, so the returned reference and its strings are valid only
    // until the next call. Running out of memory is kept apart from bad syntax, since only the
    // latter is the document's fault.
    const yaml_event_t& next() {
        if (haveEvent_) {
            yaml_event_delete(&event_);
            haveEvent_ = false;
        }
        if (!yaml_parser_parse(&parser_, &event_)) {
            if (parser_.error == YAML_MEMORY_ERROR) throw std::bad_alloc();
            throw Invalid{};
        }
        haveEvent_ = true;
        return event_;
    }

private:
    yaml_parser_t parser_{};
    yaml_event_t event_{};
    bool haveEvent_ = false;
};

// libyaml gives a null pointer for a missing anchor; as an empty view it can be tested with
// empty().
std::string_view chars(const yaml_char_t* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

}  // namespace

// Builds the document from the events with explicit stacks. An anchor is known only once
// its node is complete, so an alias inside its own anchored node is undefined and the
// nodes form no cycle.
class Builder {
public:
    explicit Builder(Document& document) : doc_(document) {}

    void run(std::string_view input) {
        EventSource events(input);
        int documents = 0;
        bool rootSet = false;
        // Places a finished node: with no collection open it is the root, otherwise it waits in
        // `pending_` until its parent closes.
        auto add = [&](NodeId id) {
            if (open_.empty()) {
                doc_.root_ = id;
                rootSet = true;
            } else {
                pending_.push_back(id);
            }
        };
        for (;;) {
            const yaml_event_t& event = events.next();
            switch (event.type) {
            case YAML_STREAM_END_EVENT:
                // A stream with no content gets an empty plain scalar as its root, which reads as
                // null, so a parsed document has a root node in every case.
                if (!rootSet) add(newNode(NodeKind::scalar, ScalarStyle::plain, false));
                return;
            case YAML_DOCUMENT_START_EVENT:
                if (++documents > 1) throw Invalid{};
                break;
            case YAML_ALIAS_EVENT: {
                const auto anchor = anchors_.find(std::string(chars(event.data.alias.anchor)));
                if (anchor == anchors_.end()) throw Invalid{};
                // An alias adds the same node id again instead of a copy. Little text can thus
                // stand for a great deal of data, which is why reads are charged.
                add(anchor->second);
                break;
            }
            case YAML_SCALAR_EVENT: {
                const auto& scalar = event.data.scalar;
                const NodeId id = newNode(NodeKind::scalar, styleOf(scalar.style), scalar.tag != nullptr);
                // Written as a subtraction so the test itself cannot overflow; the text never
                // grows past the limit, so the right side stays non-negative.
                if (scalar.length > kMaxOffset - doc_.text_.size()) throw Invalid{};
                Document::Node& node = doc_.nodes_[id];
                node.first = static_cast<std::uint32_t>(doc_.text_.size());
                node.count = static_cast<std::uint32_t>(scalar.length);
                doc_.text_.append(reinterpret_cast<const char*>(scalar.value), scalar.length);
                // Assignment replaces an earlier node of the same anchor name, so an alias refers
                // to the latest one before it.
                if (scalar.anchor) anchors_[std::string(chars(scalar.anchor))] = id;
                add(id);
                break;
            }
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT: {
                const bool isMapping = event.type == YAML_MAPPING_START_EVENT;
                const yaml_char_t* anchor =
                    isMapping ? event.data.mapping_start.anchor : event.data.sequence_start.anchor;
                const yaml_char_t* tag = isMapping ? event.data.mapping_start.tag : event.data.sequence_start.tag;
                // The outermost collection counts too: 32 may be open at once, and starting a 33rd
                // is refused.
                if (open_.size() >= kMaxDepth) throw Invalid{};
                const NodeId id =
                    newNode(isMapping ? NodeKind::mapping : NodeKind::sequence, ScalarStyle::plain, tag != nullptr);
                // The current size of `pending_` marks where this collection's children will
                // begin.
                open_.push_back({id, pending_.size(), std::string(chars(anchor))});
                break;
            }
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: {
                Open frame = std::move(open_.back());
                // Popped before add below, so that add sees the parent as the innermost open
                // collection, or none for the root.
                open_.pop_back();
                if (event.type == YAML_MAPPING_END_EVENT) {
                    finishMapping(frame);
                } else {
                    finishSequence(frame);
                }
                // The children must leave `pending_` before the collection joins it. For "a: [1,
                // 2]" the list grows to a, 1, 2, is cut back to a, and then becomes a, sequence:
                // one key and one value for the mapping.
                pending_.resize(frame.pendingStart);
                if (!frame.anchor.empty()) anchors_[frame.anchor] = frame.node;
                add(frame.node);
                break;
            }
            default:
                break;
            }
        }
    }

private:
    struct Open {
        NodeId node;
        std::size_t pendingStart;
        std::string anchor;
    };

    // Ids are positions in the node array. Adding one may relocate the array, so references to
    // nodes are taken only after this call.
    NodeId newNode(NodeKind kind, ScalarStyle style, bool tagged) {
        if (doc_.nodes_.size() >= kMaxOffset) throw Invalid{};
        doc_.nodes_.push_back({.kind = kind, .style = style, .tagged = tagged});
        return static_cast<NodeId>(doc_.nodes_.size() - 1);
    }

    // `first` must not point into the links themselves, as the insertion may move them; callers
    // pass the builder's own lists.
    std::uint32_t appendLinks(const NodeId* first, std::size_t count) {
        if (count > kMaxOffset - doc_.links_.size()) throw Invalid{};
        const auto offset = static_cast<std::uint32_t>(doc_.links_.size());
        doc_.links_.insert(doc_.links_.end(), first, first + count);
        return offset;
    }

    void finishSequence(const Open& frame) {
        const std::size_t count = pending_.size() - frame.pendingStart;
        const std::uint32_t first = appendLinks(pending_.data() + frame.pendingStart, count);
        Document::Node& node = doc_.nodes_[frame.node];
        node.first = first;
        node.count = static_cast<std::uint32_t>(count);
    }

    // Gathers the pairs, sorts them by key text for findExplicit, refuses duplicates, then writes
    // the pairs and the merge sources to the links as two separate runs. Pairs whose key is not a
    // scalar are dropped, as lookups go by text.
    void finishMapping(const Open& frame) {
        pairs_.clear();
        sources_.clear();
        std::size_t mergeKeys = 0;
        for (std::size_t i = frame.pendingStart; i + 1 < pending_.size(); i += 2) {
            const NodeId key = pending_[i];
            const NodeId value = pending_[i + 1];
            if (doc_.kind(key) != NodeKind::scalar) continue;
            // A quoted or tagged "<<" is an ordinary key and merges nothing.
            if (doc_.style(key) == ScalarStyle::plain && !doc_.tagged(key) && doc_.text(key) == "<<") {
                ++mergeKeys;
                addSources(value);
            }
            // The merge key goes in as well, for now, so that a mapping with two of them fails the
            // duplicate test below.
            pairs_.push_back({key, value});
        }
        // Sorting also brings equal keys next to each other, so comparing neighbours is enough to
        // find duplicates.
        std::stable_sort(pairs_.begin(), pairs_.end(),
                         [&](const auto& a, const auto& b) { return doc_.text(a.first) < doc_.text(b.first); });
        for (std::size_t i = 1; i < pairs_.size(); ++i) {
            if (doc_.text(pairs_[i - 1].first) == doc_.text(pairs_[i].first)) throw Invalid{};
        }
        // The merge key itself is no key any record can ask for.
        if (mergeKeys > 0) {
            std::erase_if(pairs_, [&](const auto& pair) {
                return doc_.style(pair.first) == ScalarStyle::plain && !doc_.tagged(pair.first) &&
                       doc_.text(pair.first) == "<<";
            });
        }
        flat_.clear();
        for (const auto& [key, value] : pairs_) {
            flat_.push_back(key);
            flat_.push_back(value);
        }
        const std::uint32_t first = appendLinks(flat_.data(), flat_.size());
        const std::uint32_t mergeFirst = appendLinks(sources_.data(), sources_.size());
        Document::Node& node = doc_.nodes_[frame.node];
        node.first = first;
        // Counts pairs, not links: two pairs take up four links.
        node.count = static_cast<std::uint32_t>(pairs_.size());
        node.mergeFirst = mergeFirst;
        node.mergeCount = static_cast<std::uint32_t>(sources_.size());
    }

    // "<<" names one mapping or a list of mappings; anything else is no merge.
    void addSources(NodeId value) {
        if (doc_.kind(value) == NodeKind::mapping) {
            sources_.push_back(value);
            // The mark tells find that this mapping's merged answers are worth remembering.
            doc_.nodes_[value].mergedInto = true;
            return;
        }
        if (doc_.kind(value) != NodeKind::sequence) throw Invalid{};
        // List order is kept because it is the priority order: when two sources hold the same key,
        // the earlier one wins.
        for (NodeId item : doc_.items(value)) {
            if (doc_.kind(item) != NodeKind::mapping) throw Invalid{};
            sources_.push_back(item);
            doc_.nodes_[item].mergedInto = true;
        }
    }

    Document& doc_;
    std::vector<Open> open_;
    std::vector<NodeId> pending_;  // finished children of the open collections, in order
    std::unordered_map<std::string, NodeId> anchors_;
    std::vector<std::pair<NodeId, NodeId>> pairs_;  // scratch for finishMapping
    std::vector<NodeId> sources_;
    std::vector<NodeId> flat_;
};

// The allowance grows with the input: 1000 bytes of text allow 1048576 + 64 * 1000 = 1112576 bytes
// of reading. Only Invalid is translated here; running out of memory passes through as
// std::bad_alloc.
Document parse(std::string_view text) {
    Document document;
    document.allowance_ = kAllowanceBase + kAllowancePerByte * text.size();
    try {
        Builder(document).run(text);
    } catch (const Invalid&) {
        throw DecodingError::invalidYAML();
    }
    return document;
}

// ---- Readers ----

Value::Value(const Document& document, NodeId node, KeyPath path)
    : document_(&document), node_(node), path_(std::move(path)) {}

Value Value::root(const Document& document) { return {document, document.root(), {}}; }

NodeKind Value::kind() const { return document_->kind(node_); }

// Quotes or a tag make it a real value: a plain ~ is null, while "~" in quotes is one character of
// text.
bool Value::isNull() const {
    return kind() == NodeKind::scalar && document_->style(node_) == ScalarStyle::plain &&
           !document_->tagged(node_) && isNullText(document_->text(node_));
}

// Charged before the kind is checked, so failed attempts cost as well. The sequence reader does
// the same.
Mapping Value::mapping() const {
    document_->charge(kReadCost, path_);
    if (kind() != NodeKind::mapping) throw DecodingError::typeMismatch(path_, "Mapping", "Node");
    return Mapping(*this);
}

Sequence Value::sequence() const {
    document_->charge(kReadCost, path_);
    if (kind() != NodeKind::sequence) throw DecodingError::typeMismatch(path_, "Sequence", "Node");
    return Sequence(*this);
}

namespace {
void requireScalar(const Value& value) {
    switch (value.kind()) {
    case NodeKind::scalar: return;
    case NodeKind::mapping: throw DecodingError::typeMismatch(value.path(), "Scalar", "Mapping");
    case NodeKind::sequence: throw DecodingError::typeMismatch(value.path(), "Scalar", "Sequence");
    }
}
}  // namespace

// Accepts any scalar whatever its style, so a plain 8080 reads as the text "8080". The length is
// charged before the copy is made, since aliases can lead to the same long text many times.
std::string Value::text() const {
    requireScalar(*this);
    const std::string_view text = document_->text(node_);
    document_->charge(kReadCost + text.size(), path_);
    return std::string(text);
}

// Neither charges nor throws. Quoted or tagged scalars give none, so "yes" in quotes stays text.
std::optional<bool> Value::booleanIfAny() const {
    if (kind() != NodeKind::scalar || document_->style(node_) != ScalarStyle::plain || document_->tagged(node_)) {
        return std::nullopt;
    }
    const std::string_view text = document_->text(node_);
    if (equalsIgnoringCase(text, "true") || equalsIgnoringCase(text, "yes") || equalsIgnoringCase(text, "on")) {
        return true;
    }
    if (equalsIgnoringCase(text, "false") || equalsIgnoringCase(text, "no") || equalsIgnoringCase(text, "off")) {
        return false;
    }
    return std::nullopt;
}

bool Value::boolean() const {
    requireScalar(*this);
    const std::string_view text = document_->text(node_);
    document_->charge(kReadCost + text.size(), path_);
    if (auto value = booleanIfAny()) return *value;
    throw DecodingError::typeMismatch(path_, "Bool", "Scalar");
}

std::int64_t Value::integer() const {
    requireScalar(*this);
    const std::string_view text = document_->text(node_);
    document_->charge(kReadCost + text.size(), path_);
    // A quoted number is refused with the same mismatch as a word. A number outside the 64-bit
    // range ends there too, as parseInteger gives none for it.
    if (document_->style(node_) == ScalarStyle::plain) {
        if (auto value = parseInteger(text)) return *value;
    }
    throw DecodingError::typeMismatch(path_, "Int", "Scalar");
}

void Value::fail(std::string detail) const { throw DecodingError::dataCorrupted(path_, std::move(detail)); }

bool Mapping::contains(std::string_view key) const { return present(key).has_value(); }

// The lookup is charged even when the key is missing. The key is added to the path here, so an
// error in reading the value names the full place.
std::optional<Value> Mapping::present(std::string_view key) const {
    const Document& document = value_.document();
    document.charge(kReadCost, path());
    const std::optional<NodeId> found = document.find(value_.node(), key);
    if (!found) return std::nullopt;
    KeyPath path = value_.path();
    path.emplace_back(std::string(key));
    return Value(document, *found, std::move(path));
}

// Treats a key with a null value like a missing one; present and contains still report it.
std::optional<Value> Mapping::optional(std::string_view key) const {
    std::optional<Value> value = present(key);
    if (value && value->isNull()) return std::nullopt;
    return value;
}

// Only absence is an error here. A key with nothing after its colon is returned, so requiredText
// gives "" for it, while requiredBool and requiredInt report a mismatch.
Value Mapping::required(std::string_view key) const {
    std::optional<Value> value = present(key);
    if (!value) throw DecodingError::keyNotFound(path(), std::string(key));
    return std::move(*value);
}

// Optional covers absence and null only: a mapping or list under the key still throws. The two
// readers below follow the same rule.
std::optional<std::string> Mapping::optionalText(std::string_view key) const {
    if (auto value = optional(key)) return value->text();
    return std::nullopt;
}

std::optional<bool> Mapping::optionalBool(std::string_view key) const {
    if (auto value = optional(key)) return value->boolean();
    return std::nullopt;
}

std::optional<std::int64_t> Mapping::optionalInt(std::string_view key) const {
    if (auto value = optional(key)) return value->integer();
    return std::nullopt;
}

std::string Mapping::requiredText(std::string_view key) const { return required(key).text(); }
bool Mapping::requiredBool(std::string_view key) const { return required(key).boolean(); }
std::int64_t Mapping::requiredInt(std::string_view key) const { return required(key).integer(); }

std::size_t Sequence::size() const { return value_.document().items(value_.node()).size(); }

// The index is not checked and must be below size(). Nothing is charged until the element itself
// is read.
Value Sequence::operator[](std::size_t index) const {
    KeyPath path = value_.path();
    path.emplace_back(index);
    return {value_.document(), value_.document().items(value_.node())[index], std::move(path)};
}

}  // namespace panelwick::yaml
