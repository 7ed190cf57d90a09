#include "tools/LibSassEngine.h"

#include <filesystem>

#include <sass/context.h>

#include "core/CaseInsensitive.h"

namespace vantrel {

const ordered_json* sassSetting(const ordered_json& sassOptions, std::string_view key) {
    return sassOptions.is_object() ? objectForCaseInsensitiveKey(sassOptions, key) : nullptr;
}

bool sassFlag(const ordered_json& sassOptions, std::string_view key) {
    const ordered_json* value = sassSetting(sassOptions, key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() == 1.0;
    return false;
}

int LibSassEngine::outputStyle(const ordered_json& sassOptions) {
    const ordered_json* value = sassSetting(sassOptions, "outputStyle");
    if (!value || !value->is_string()) return SASS_STYLE_NESTED;
    const std::string style = asciiLowercased(value->get<std::string>());
    if (style == "compressed") return SASS_STYLE_COMPRESSED;
    if (style == "compact") return SASS_STYLE_COMPACT;
    if (style == "expanded" || style == "formatted") return SASS_STYLE_EXPANDED;
    return SASS_STYLE_NESTED;
}

std::string LibSassEngine::sourceMapPath(const std::string& outputCssPath) {
    return std::filesystem::path(outputCssPath).replace_extension("css.map").string();
}

CompileResult LibSassEngine::compile(const std::string& source, bool lineNumbers, const ordered_json& sassOptions,
                                     const std::string& outputCssPath) {
    const bool sourceMap = sassFlag(sassOptions, "sourceMap");
    const bool comments = lineNumbers || sassFlag(sassOptions, "lineNumbers");
    const std::string mapPath = sourceMap ? sourceMapPath(outputCssPath) : std::string();

    Sass_File_Context* context = sass_make_file_context(source.c_str());
    Sass_Options* options = sass_file_context_get_options(context);
    sass_option_set_output_style(options, static_cast<Sass_Output_Style>(outputStyle(sassOptions)));
    sass_option_set_source_comments(options, comments || sourceMap);
    // The map's "file" and source URLs count from the output path: without it they would count
    // from the source's folder, wrong whenever the CSS is written elsewhere.
    if (sourceMap) sass_option_set_output_path(options, outputCssPath.c_str());
    sass_option_set_source_map_file(options, mapPath.c_str());
    sass_option_set_omit_source_map_url(options, !sourceMap);
    sass_option_set_source_map_embed(options, false);
    sass_option_set_source_map_contents(options, false);
    sass_option_set_is_indented_syntax_src(options, false);
    // libsass's default of 10 digits differs from the 5 that stylesheets were always written
    // with; 0 would cut every fraction off.
    sass_option_set_precision(options, 5);

    sass_compile_file_context(context);
    Sass_Context* result = sass_file_context_get_context(context);
    CompileResult compiled;
    if (const char* css = sass_context_get_output_string(result)) compiled.output = css;
    const bool failed = sass_context_get_error_status(result) != 0;
    if (failed) {
        const char* message = sass_context_get_error_message(result);
        compiled.exception = message && *message ? message : "Sass error";
        compiled.output.clear();
    }
    const char* map = sass_context_get_source_map_string(result);
    if (!failed && sourceMap && map && *map) json::writeFileAtomically(mapPath, map);  // a failed write is ignored
    sass_delete_file_context(context);
    return compiled;
}

}  // namespace vantrel
