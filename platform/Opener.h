#pragma once
// Opens URLs and files with the user's default applications (xdg-open with an argument
// vector; the child is the desktop's, not ours).
#include <string>
#include <vector>

namespace vantrel {

class Opener {
public:
    virtual ~Opener() = default;
    virtual void openUrl(const std::string& url) = 0;
    virtual void openFile(const std::string& path) = 0;
};

class XdgOpener final : public Opener {
public:
    void openUrl(const std::string& url) override;
    void openFile(const std::string& path) override;
};

}  // namespace vantrel
