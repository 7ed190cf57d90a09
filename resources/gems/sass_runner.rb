# Compiles one Sass or SCSS file with Ruby Sass. Standard output: the CSS, or "vantrel_sass_error"
# followed by Sass's error report (the message and the "on line N of FILE" lines); standard error:
# one line when anything else fails (Sass cannot be loaded, the source cannot be read).
# Arguments: gem path, source, format ("sass", else SCSS), then "true" or "false" for line
# comments, debug info, source map, cache and glob imports, then the output style, the cache
# location (the project root), the output CSS path, the gem home and, optionally, where the map's
# bytes go (a file of the caller's outside the project). The gem path "vantrelgems"
# means the system's Sass; any other gem path and the gem home become GEM_PATH and GEM_HOME
# before Sass is loaded.
#
# The source's folder is the one load path. A source map is made for "<output CSS>.map" (its
# sources and the CSS's URL relative to that place) and written there, or to the file given for
# its bytes; the CSS ends with its URL. The cache is "<cache location>/.sass-cache" (vantrel_sass_cache.rb says
# which entries count). Warnings (@warn, deprecations) are not shown.
$VERBOSE = nil
require_relative 'vantrel_text'

VantrelText.run do
  gem_path, source, format, line_numbers, debug_info, source_map, cache, globbing, style, cache_location,
    output_css, gem_home, map_file = ARGV.map(&:to_s)

  if gem_path != 'vantrelgems'
    ENV['GEM_PATH'] = gem_path
    ENV['GEM_HOME'] = gem_home unless gem_home.empty?
    Gem.clear_paths if defined?(Gem)
  end
  require 'sass'
  require 'fileutils'
  require_relative 'sass-globbing-1.1.0/lib/sass-globbing' if globbing == 'true'
  Sass.logger.log_level = :error
  require_relative 'vantrel_sass_keys'

  styles = { 'compressed' => :compressed, 'compact' => :compact, 'expanded' => :expanded, 'formatted' => :expanded }
  folder = File.dirname(File.expand_path(source))
  importer = globbing == 'true' ? SassGlobbing::Importer : Sass::Importers::Filesystem
  options = {
    filename: source,
    syntax: format == 'sass' ? :sass : :scss,
    style: styles.fetch(style.downcase, :nested),
    line_comments: line_numbers == 'true',
    debug_info: debug_info == 'true',
    load_paths: [folder],
    filesystem_importer: importer,
    importer: importer.new(folder),
    cache: false
  }
  if cache == 'true' && !cache_location.empty?
    require_relative 'vantrel_sass_cache'
    store = VantrelSassCache.store(File.join(cache_location, '.sass-cache'))
    options.update(cache: true, cache_store: store) if store
  end

  begin
    text = VantrelText.read(source)
    if source_map == 'true' && !output_css.empty?
      map_path = output_css + '.map'
      options.update(css_filename: output_css, sourcemap_filename: map_path, sourcemap: :auto)
      url = Sass::Util.relative_path_from(map_path, File.dirname(output_css)).to_s
      css, map = Sass::Engine.new(text, options).render_with_sourcemap(url)
      json = map.to_json(type: :auto, css_path: output_css, sourcemap_path: map_path) + "\n"
      begin
        target = map_file.to_s.empty? ? map_path : map_file
        FileUtils.mkdir_p(File.dirname(target))
        VantrelText.write_atomically(target, json)
      rescue SystemCallError
        # As with the in-process compiler, a map that cannot be written does not fail the CSS.
      end
    else
      css = Sass::Engine.new(text, options).render
    end
    $stdout.write(css)
  rescue Sass::SyntaxError => e
    $stdout.write('vantrel_sass_error' + e.sass_backtrace_str(source))
  end
end
