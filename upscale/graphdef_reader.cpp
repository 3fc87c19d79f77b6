/*
 * Decodes the protobuf wire format of a TensorFlow GraphDef by hand into a list of GraphNode.
 * Control runs down the nesting of the format: ReadGraphDef cuts out each node for ReadNode, which
 * passes attribute values to ReadAttr, which uses ReadShape and ReadTensor for the structured
 * ones. Each level works on its own Reader, bounded to that message's bytes, so a bad inner length
 * cannot reach into the outer message. A false from any level travels straight up and becomes
 * nullopt, so a caller never sees a partly read graph.
 */
#include "upscale/graphdef_reader.h"

#include <cstring>

namespace {

// Dimensions a constant may have, and the largest one: far above any network's.
constexpr size_t kMaxDims = 8;
constexpr std::int64_t kMaxDim = std::int64_t{1} << 30;

// The two element types ReadTensor accepts; a tensor of any other dtype makes it fail.
constexpr int kFloat = 1;
constexpr int kInt32 = 3;

// One message's bytes; every read stays inside them and fails rather than run past the end.
class Reader {
public:
    // Keeps a view and copies nothing, so the buffer must outlive the reader. Reader(nullptr, 0)
    // serves as a placeholder: it is already at its end, and reads fail before touching the
    // pointer.
    Reader(const char* data, size_t size) : m_data(data), m_size(size) {}

    bool AtEnd() const { return m_pos == m_size; }

    // Seven bits per byte, lowest group first, until a byte without the high bit: AC 02 gives 0x2C
    // + (2 << 7) = 300. At most ten bytes are read; in the tenth (shift 63) only the lowest bit
    // still fits, and a continuation bit there fails.
    bool Varint(std::uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_pos == m_size)
                return false;
            const auto byte = static_cast<unsigned char>(m_data[m_pos++]);
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            if (!(byte & 0x80u))
                return true;
        }
        return false;
    }

    // The next field's number and wire type.
    bool Key(std::uint32_t& field, int& wire) {
        std::uint64_t key;
        // Keys beyond 32 bits and field number 0 are refused, so the casts below lose nothing. For
        // example, key 0x12 is field 2 with wire type 2.
        if (!Varint(key) || key >> 32 || (key >> 3) == 0)
            return false;
        field = static_cast<std::uint32_t>(key >> 3);
        wire = static_cast<int>(key & 7);
        return true;
    }

    // A length-delimited field's bytes.
    bool Bytes(Reader& inner) {
        std::uint64_t length;
        // Compared with what is left rather than by adding to m_pos, since a huge length could
        // wrap the sum. The subtraction cannot underflow because m_pos never passes m_size.
        if (!Varint(length) || length > m_size - m_pos)
            return false;
        inner = Reader(m_data + m_pos, static_cast<size_t>(length));
        m_pos += static_cast<size_t>(length);
        return true;
    }

    bool Text(std::string& text) {
        Reader inner(nullptr, 0);
        if (!Bytes(inner))
            return false;
        // Copies the bytes, so the string stays valid after the input buffer is gone.
        text.assign(inner.m_data, inner.m_size);
        return true;
    }

    bool Fixed32(std::uint32_t& value) {
        if (m_size - m_pos < 4)
            return false;
        // Copied because the position may be unaligned. The bytes are taken in host order, which
        // equals the wire order on little-endian machines.
        std::memcpy(&value, m_data + m_pos, 4);
        m_pos += 4;
        return true;
    }

    // Skips a field this reader does not keep; groups (wire types 3 and 4) are refused.
    bool Skip(int wire) {
        std::uint64_t ignored;
        Reader inner(nullptr, 0);
        switch (wire) {
        case 0:
            return Varint(ignored);
        case 1:
            if (m_size - m_pos < 8)
                return false;
            m_pos += 8;
            return true;
        case 2:
            return Bytes(inner);
        case 5:
            if (m_size - m_pos < 4)
                return false;
            m_pos += 4;
            return true;
        default:
            return false;
        }
    }

    // The start of the message, not the current position; callers use it on readers from which
    // nothing has been consumed.
    const char* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    const char* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// A repeated int64 field, packed (wire type 2) or one value (wire type 0).
bool ReadInts(Reader& r, int wire, std::vector<std::int64_t>& values, size_t most) {
    std::uint64_t v;
    if (wire == 0) {
        if (!r.Varint(v) || values.size() >= most)
            return false;
        values.push_back(static_cast<std::int64_t>(v));
        return true;
    }
    Reader packed(nullptr, 0);
    if (wire != 2 || !r.Bytes(packed))
        return false;
    while (!packed.AtEnd()) {
        if (!packed.Varint(v) || values.size() >= most)
            return false;
        values.push_back(static_cast<std::int64_t>(v));
    }
    return true;
}

// TensorShapeProto: dim = 2 (Dim: size = 1, name = 2), unknown_rank = 3.
bool ReadShape(Reader r, std::vector<std::int64_t>& dims) {
    std::uint32_t field;
    int wire;
    while (!r.AtEnd()) {
        if (!r.Key(field, wire))
            return false;
        if (field == 2 && wire == 2) {
            Reader dim(nullptr, 0);
            if (!r.Bytes(dim) || dims.size() >= kMaxDims)
                return false;
            // Protobuf leaves out a field that holds its default, so a dimension without a size is
            // 0.
            std::int64_t size = 0;
            while (!dim.AtEnd()) {
                std::uint32_t f;
                int w;
                if (!dim.Key(f, w))
                    return false;
                std::uint64_t v;
                if (f == 1 && w == 0) {
                    if (!dim.Varint(v))
                        return false;
                    size = static_cast<std::int64_t>(v);
                } else if (!dim.Skip(w)) {
                    return false;
                }
            }
            // -1 marks a dimension of unknown size and is let through here; ReadTensor refuses it
            // for constants.
            if (size < -1 || size > kMaxDim)
                return false;
            dims.push_back(size);
        } else if (field == 3) {
            return false; // a shape of unknown rank says nothing we could check
        } else if (!r.Skip(wire)) {
            return false;
        }
    }
    return true;
}

// TensorProto: dtype = 1, tensor_shape = 2, tensor_content = 4, float_val = 5, int_val = 7.
// The values must be exactly as many as the shape says.
bool ReadTensor(Reader r, GraphTensor& tensor) {
    Reader content(nullptr, 0);
    bool hasContent = false;
    std::vector<float> floatVals;
    std::vector<std::int64_t> intVals;
    // Even the shortest encoding, a packed varint, needs one byte per value, so the message size
    // bounds the value count before anything is allocated from the shape.
    const size_t most = r.Size(); // no more values than bytes
    std::uint32_t field;
    int wire;
    while (!r.AtEnd()) {
        if (!r.Key(field, wire))
            return false;
        std::uint64_t v;
        if (field == 1 && wire == 0) {
            if (!r.Varint(v))
                return false;
            // Anything out of range becomes -1, which matches neither accepted type and fails at
            // the end.
            tensor.dtype = v < 1024 ? static_cast<int>(v) : -1;
        } else if (field == 2 && wire == 2) {
            Reader shape(nullptr, 0);
            // ReadShape appends, so a second shape would lengthen the first; it is refused once
            // dimensions exist.
            if (!r.Bytes(shape) || !tensor.dims.empty() || !ReadShape(shape, tensor.dims))
                return false;
        } else if (field == 4 && wire == 2) {
            if (!r.Bytes(content))
                return false;
            hasContent = true;
        } else if (field == 5 && wire == 5) {
            std::uint32_t bits;
            if (!r.Fixed32(bits))
                return false;
            float f;
            std::memcpy(&f, &bits, 4);
            floatVals.push_back(f);
        } else if (field == 5 && wire == 2) {
            Reader packed(nullptr, 0);
            if (!r.Bytes(packed) || packed.Size() % 4)
                return false;
            const size_t n = packed.Size() / 4;
            const size_t at = floatVals.size();
            // Grows behind the values already read, since packed and single entries may be mixed.
            floatVals.resize(at + n);
            std::memcpy(floatVals.data() + at, packed.Data(), n * 4);
        } else if (field == 7) {
            if (!ReadInts(r, wire, intVals, most))
                return false;
        } else if (!r.Skip(wire)) {
            return false;
        }
    }

    // No dimensions means a scalar with one value; a zero dimension means no values. Dimensions 2
    // and 3 give 6, so tensor_content must hold 24 bytes. Checking after each factor keeps the
    // product small: the next factor is at most 2^30.
    std::uint64_t count = 1;
    for (std::int64_t d : tensor.dims) {
        if (d < 0)
            return false;
        count *= static_cast<std::uint64_t>(d);
        if (count > most)
            return false; // more values than the bytes can hold
    }
    if (tensor.dtype == kFloat) {
        if (hasContent) {
            // The raw bytes and the value list are alternatives; a tensor carrying both is
            // refused.
            if (!floatVals.empty() || content.Size() != count * 4)
                return false;
            tensor.floats.resize(count);
            std::memcpy(tensor.floats.data(), content.Data(), content.Size());
        } else {
            // A single value standing for a whole larger shape is refused as well.
            if (floatVals.size() != count)
                return false;
            tensor.floats = std::move(floatVals);
        }
        return intVals.empty();
    }
    if (tensor.dtype == kInt32) {
        if (hasContent) {
            if (!intVals.empty() || content.Size() != count * 4)
                return false;
            tensor.ints.resize(count);
            std::memcpy(tensor.ints.data(), content.Data(), content.Size());
        } else {
            if (intVals.size() != count)
                return false;
            // Keeps the low 32 bits, which turns a sign-extended -1 back into -1.
            for (std::int64_t v : intVals)
                tensor.ints.push_back(static_cast<std::int32_t>(v));
        }
        return floatVals.empty();
    }
    // Fails the whole graph, not just this attribute, because ReadAttr and ReadNode pass the
    // failure on.
    return false;
}

// AttrValue: list = 1 (ListValue: i = 3), s = 2, i = 3, b = 5, type = 6, shape = 7,
// tensor = 8. A value of another kind is kept as Other, which no check accepts.
bool ReadAttr(Reader r, GraphAttr& attr) {
    std::uint32_t field;
    int wire;
    while (!r.AtEnd()) {
        if (!r.Key(field, wire))
            return false;
        std::uint64_t v;
        Reader inner(nullptr, 0);
        if (field == 2 && wire == 2) {
            attr.kind = GraphAttr::Kind::String;
            if (!r.Text(attr.text))
                return false;
        } else if ((field == 3 || field == 5 || field == 6) && wire == 0) {
            if (!r.Varint(v))
                return false;
            // The three kinds share number, so kind must be consulted to interpret it.
            attr.kind = field == 3   ? GraphAttr::Kind::Int
                        : field == 5 ? GraphAttr::Kind::Bool
                                     : GraphAttr::Kind::Type;
            attr.number = static_cast<std::int64_t>(v);
        } else if (field == 7 && wire == 2) {
            attr.kind = GraphAttr::Kind::Shape;
            attr.values.clear();
            if (!r.Bytes(inner) || !ReadShape(inner, attr.values))
                return false;
        } else if (field == 8 && wire == 2) {
            attr.kind = GraphAttr::Kind::Tensor;
            // Starts afresh because ReadTensor refuses a shape when dimensions are already
            // present.
            attr.tensor = GraphTensor();
            if (!r.Bytes(inner) || !ReadTensor(inner, attr.tensor))
                return false;
        } else if (field == 1 && wire == 2) {
            // An empty list stays Ints with no values.
            attr.kind = GraphAttr::Kind::Ints;
            attr.values.clear();
            if (!r.Bytes(inner))
                return false;
            while (!inner.AtEnd()) {
                std::uint32_t f;
                int w;
                if (!inner.Key(f, w))
                    return false;
                if (f == 3) {
                    if (!ReadInts(inner, w, attr.values, kMaxDims * 4))
                        return false;
                } else {
                    // Later integers in the same list do not restore Ints, so a mixed list ends as
                    // Other.
                    attr.kind = GraphAttr::Kind::Other; // strings, floats, ...
                    if (!inner.Skip(w))
                        return false;
                }
            }
        } else {
            attr.kind = GraphAttr::Kind::Other;
            if (!r.Skip(wire))
                return false;
        }
    }
    return true;
}

// NodeDef: name = 1, op = 2, input = 3, attr = 5 (map entry: key = 1, value = 2).
bool ReadNode(Reader r, GraphNode& node) {
    std::uint32_t field;
    int wire;
    while (!r.AtEnd()) {
        if (!r.Key(field, wire))
            return false;
        if (field == 1 && wire == 2) {
            if (!r.Text(node.name))
                return false;
        } else if (field == 2 && wire == 2) {
            if (!r.Text(node.op))
                return false;
        } else if (field == 3 && wire == 2) {
            std::string input;
            if (!r.Text(input))
                return false;
            node.inputs.push_back(std::move(input));
        } else if (field == 5 && wire == 2) {
            Reader entry(nullptr, 0);
            if (!r.Bytes(entry))
                return false;
            // Key and value may come in either order, so both are held until the entry ends.
            std::string key;
            GraphAttr attr;
            bool hasValue = false;
            while (!entry.AtEnd()) {
                std::uint32_t f;
                int w;
                if (!entry.Key(f, w))
                    return false;
                Reader value(nullptr, 0);
                if (f == 1 && w == 2) {
                    if (!entry.Text(key))
                        return false;
                } else if (f == 2 && w == 2) {
                    if (!entry.Bytes(value) || !ReadAttr(value, attr))
                        return false;
                    hasValue = true;
                } else if (!entry.Skip(w)) {
                    return false;
                }
            }
            // A key given twice is a file we do not understand.
            if (!hasValue || !node.attrs.emplace(std::move(key), std::move(attr)).second)
                return false;
        } else if (!r.Skip(wire)) {
            return false;
        }
    }
    // A node without a name or an op is refused, even if its bytes parsed well.
    return !node.name.empty() && !node.op.empty();
}

} // namespace

// Empty input gives an empty list, not nullopt. The nodes hold copies, so bytes may be released
// afterwards. Names are not compared between nodes and inputs are not resolved; both stay as read.
std::optional<std::vector<GraphNode>> ReadGraphDef(const std::string& bytes, size_t maxNodes) {
    // GraphDef: node = 1; versions, library and the rest are not needed.
    Reader r(bytes.data(), bytes.size());
    std::vector<GraphNode> nodes;
    std::uint32_t field;
    int wire;
    while (!r.AtEnd()) {
        if (!r.Key(field, wire))
            return std::nullopt;
        if (field == 1 && wire == 2) {
            Reader node(nullptr, 0);
            // Tested before appending, so exactly maxNodes nodes are accepted and one more fails
            // the read.
            if (!r.Bytes(node) || nodes.size() >= maxNodes)
                return std::nullopt;
            nodes.emplace_back();
            if (!ReadNode(node, nodes.back()))
                return std::nullopt;
        } else if (!r.Skip(wire)) {
            return std::nullopt;
        }
    }
    return nodes;
}
