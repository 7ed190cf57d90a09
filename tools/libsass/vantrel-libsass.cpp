// vantrel-libsass: compiles one Sass or SCSS file with libsass in a process of its own, so that
// the program can end a compile that never finishes or grows without bound (see
// tools/LibSassEngine.h, which runs it and words what it answers).
//
//   vantrel-libsass SOURCE OUTPUT_CSS MAP_PATH STYLE COMMENTS SOURCE_MAP MEMORY_LIMIT
//
// STYLE is libsass's output style (0 nested, 1 expanded, 2 compact, 3 compressed); COMMENTS and
// SOURCE_MAP are 0 or 1; MAP_PATH is "" without a map; MEMORY_LIMIT is the address space the
// process may take, in bytes (0: none).
//
// Standard output holds one answer: "ok" or "error", a blank, the byte length of the first part,
// a blank, the byte length of the second part, a newline, then the two parts: the CSS and the
// source map, or libsass's message and nothing. Exit codes: 0 with an answer, 2 for a wrong call,
// kOutOfMemory when an allocation failed under the memory limit. libsass's warnings go to
// standard error as they come.
//
// It is linked with libsass alone, and built without the sanitizers: their shadow memory takes
// more address space than any limit that a compile should be held to.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include <sass/context.h>

namespace {

// Must match LibSassEngine's reading of the exit code.
constexpr int kWrongCall = 2;
constexpr int kOutOfMemory = 3;

void writeAll(const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(STDOUT_FILENO, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::_exit(1);
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

void answer(const char* kind, const std::string& first, const std::string& second) {
    const std::string head = std::string(kind) + " " + std::to_string(first.size()) + " " +
                             std::to_string(second.size()) + "\n";
    writeAll(head.data(), head.size());
    writeAll(first.data(), first.size());
    writeAll(second.data(), second.size());
}

// An allocation that fails has met the memory limit: the process ends at once with the code
// that says so, before libsass could turn the failure into an ordinary compile error.
void outOfMemory() { ::_exit(kOutOfMemory); }

bool flag(const char* text) { return std::strcmp(text, "1") == 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s SOURCE OUTPUT_CSS MAP_PATH STYLE COMMENTS SOURCE_MAP MEMORY_LIMIT\n", argv[0]);
        return kWrongCall;
    }
    const char* source = argv[1];
    const char* outputCss = argv[2];
    const char* mapPath = argv[3];
    const int style = std::atoi(argv[4]);
    const bool comments = flag(argv[5]);
    const bool sourceMap = flag(argv[6]);
    const unsigned long long memoryLimit = std::strtoull(argv[7], nullptr, 10);
    if (style < SASS_STYLE_NESTED || style > SASS_STYLE_COMPRESSED) return kWrongCall;

    std::set_new_handler(outOfMemory);
    if (memoryLimit > 0) {
        const rlimit limit{memoryLimit, memoryLimit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            std::perror("setrlimit");
            return kWrongCall;
        }
    }

    Sass_File_Context* context = sass_make_file_context(source);
    Sass_Options* options = sass_file_context_get_options(context);
    sass_option_set_output_style(options, static_cast<Sass_Output_Style>(style));
    sass_option_set_source_comments(options, comments);
    // The map's "file" and source URLs count from the output path: without it they would count
    // from the source's folder, wrong whenever the CSS is written elsewhere.
    if (sourceMap) sass_option_set_output_path(options, outputCss);
    sass_option_set_source_map_file(options, mapPath);
    sass_option_set_omit_source_map_url(options, !sourceMap);
    sass_option_set_source_map_embed(options, false);
    sass_option_set_source_map_contents(options, false);
    sass_option_set_is_indented_syntax_src(options, false);
    // libsass's default of 10 digits differs from the 5 that stylesheets were always written
    // with; 0 would cut every fraction off.
    sass_option_set_precision(options, 5);

    sass_compile_file_context(context);
    Sass_Context* result = sass_file_context_get_context(context);
    if (sass_context_get_error_status(result) != 0) {
        const char* message = sass_context_get_error_message(result);
        answer("error", message ? message : "", "");
    } else {
        const char* css = sass_context_get_output_string(result);
        const char* map = sourceMap ? sass_context_get_source_map_string(result) : nullptr;
        answer("ok", css ? css : "", map ? map : "");
    }
    sass_delete_file_context(context);
    return 0;
}
