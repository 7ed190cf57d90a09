#pragma once
// One entry of a content collection.
#include <string>

namespace vantrel {

struct CollectionItem {
    std::string title;
    std::string body;  // a JSON null body is stored as ""
    bool published = false;
};

}  // namespace vantrel
