// The nodes of a TensorFlow GraphDef file, read with a small protobuf reader of our own for the
// engines that build a network themselves. Only what our model files use is kept; every length
// and count is checked against the bytes that hold it, so a damaged file is refused, never
// followed outside its bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A constant tensor: its type (1 float, 3 int32), its dimensions and its values.
struct GraphTensor {
    int dtype = 0;
    std::vector<std::int64_t> dims;
    std::vector<float> floats;      // dtype 1
    std::vector<std::int32_t> ints; // dtype 3
};

// One attribute value; which members mean something depends on `kind`.
struct GraphAttr {
    enum class Kind { String, Int, Bool, Type, Shape, Ints, Tensor, Other };
    Kind kind = Kind::Other;
    std::string text;                 // String
    std::int64_t number = 0;          // Int, Bool, Type
    std::vector<std::int64_t> values; // Shape (its dimensions, -1 for unknown), Ints
    GraphTensor tensor;               // Tensor
};

struct GraphNode {
    std::string name;
    std::string op;
    std::vector<std::string> inputs;
    std::map<std::string, GraphAttr> attrs;
};

// The nodes in file order, or nothing when the bytes are not a GraphDef this reader can follow.
// Refuses more than `maxNodes` nodes.
std::optional<std::vector<GraphNode>> ReadGraphDef(const std::string& bytes,
                                                   size_t maxNodes = 4096);
