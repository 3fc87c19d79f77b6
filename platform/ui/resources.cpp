// The resource registry: the program's resources (dialog templates, version block) register
// themselves by type and id, and the layer finds them there.
#include "platform/window.h"

#include <map>

namespace {

std::map<std::pair<UINT_PTR, UINT_PTR>, std::pair<const void*, size_t>>& Resources() {
    static std::map<std::pair<UINT_PTR, UINT_PTR>, std::pair<const void*, size_t>> resources;
    return resources;
}

} // namespace

bool RegisterResource(UINT_PTR type, UINT_PTR id, const void* data, size_t size) {
    Resources()[{type, id}] = {data, size};
    return true;
}

const void* FindResourceData(UINT_PTR type, UINT_PTR id, size_t* size) {
    auto it = Resources().find({type, id});
    if (it == Resources().end())
        return nullptr;
    if (size)
        *size = it->second.second;
    return it->second.first;
}
