#pragma once
#include <string>

namespace vantrel {

// One tile of the new-project gallery.
struct Boilerplate {
    std::string descrip;
    std::string dbid;  // "boilerplates/<id>"
    std::string name;
    std::string image;
    std::string downloadLink;
    bool favourite = false;
};

}  // namespace vantrel
