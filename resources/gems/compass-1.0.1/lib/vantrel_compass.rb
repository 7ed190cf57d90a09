# The Compass project compiler behind bin/compass: Ruby Sass with the system's Compass
# stylesheets (/usr/share/sass) on the load path, and a project's settings read from its
# ".compass/config.rb" by pattern. The settings file is never run: only these lines count
# (comments aside, the last one of each name wins):
#   project_path = "path"          a quoted path counts from the project folder; anything else
#                                  (File.expand_path(...), a variable) is the project folder
#   sass_dir = "sass"              default "sass"
#   css_dir = "stylesheets"        default "stylesheets"
#   output_style = :expanded       :nested, :expanded, :compact or :compressed; default :expanded
#   line_comments = true           default true
#   add_import_path "path"         more load paths, counted from the project path
#   require "name"                 "sass-globbing" turns on glob imports; any other is a plugin
#                                  that is not available here
# The project path, sass_dir and css_dir must lie inside the project folder.
#
# What Compass does in Ruby and the stylesheets cannot do in Sass is not available: sprites
# (@import "icons/*.png") and the image, font and sprite helpers (image-url() and the rest) are
# Sass errors that name them, never text left in the CSS.
require 'sass'
require 'sass/plugin/staleness_checker'
require 'fileutils'
require 'pathname'
require_relative '../../vantrel_text'
require_relative '../../vantrel_sass_cache'
require_relative '../../vantrel_sass_keys'

module VantrelCompass
  STYLESHEETS = '/usr/share/sass'.freeze
  STYLES = %w[nested expanded compact compressed].freeze

  # Raised for a project that cannot be compiled at all; its message goes to standard error.
  class Refusal < StandardError; end

  # The helpers of Compass that need images, fonts or sprites. A stylesheet function of the same
  # name (the Compass stylesheets define font-url() and font-files() themselves) wins over these.
  UNAVAILABLE_HELPERS = %w[
    image-url image-width image-height inline-image image-basename
    font-url font-files inline-font-files generated-image-url
    sprite sprite-map sprite-map-name sprite-file sprite-url sprite-path sprite-names sprite-position
    sprite-width sprite-height sprite-layout sprite-does-not-have-parent sprite-has-selector
    sprite-has-valid-selector sprite-files-in-folder sprite-file-from-folder inline-sprite
  ].freeze
  # Helpers whose error waits until their value reaches the CSS: the stylesheets give one to a
  # variable's default as they are imported ($pie-behavior: stylesheet-url("PIE.htc")).
  LATE_HELPERS = %w[stylesheet-url].freeze

  def self.unavailable(helper)
    Sass::SyntaxError.new("The Compass helper #{helper}() is not available")
  end

  # The value of a late helper: fails as soon as it is written out.
  class Unavailable < Sass::Script::Value::String
    def initialize(helper)
      super("#{helper}()")
      @helper = helper
    end

    def to_s(_opts = {})
      raise VantrelCompass.unavailable(@helper)
    end
    alias to_sass to_s
  end

  module ::Sass::Script::Functions
    VantrelCompass::UNAVAILABLE_HELPERS.each do |helper|
      method = helper.tr('-', '_')
      define_method(method) { |*_arguments| raise VantrelCompass.unavailable(helper) }
      declare method.to_sym, [], var_args: true, var_kwargs: true
    end
    VantrelCompass::LATE_HELPERS.each do |helper|
      method = helper.tr('-', '_')
      define_method(method) { |*_arguments| VantrelCompass::Unavailable.new(helper) }
      declare method.to_sym, [], var_args: true, var_kwargs: true
    end
  end

  # Turns a sprite import ("icons/*.png") into an error that says so; mixed into the project's
  # file-system importer, which sees every import first.
  module SpriteImports
    def find_relative(name, base, options)
      refuse_sprites(name)
      super
    end

    def find(name, options)
      refuse_sprites(name)
      super
    end

    private

    def refuse_sprites(name)
      return unless name.include?('*') && name.downcase.end_with?('.png')

      raise Sass::SyntaxError, "Compass sprites are not available: @import \"#{name}\""
    end
  end

  # The settings that count, read from the text of config.rb.
  class Settings
    attr_reader :project_path, :sass_dir, :css_dir, :output_style, :line_comments, :import_paths, :requires

    def initialize(text)
      @project_path = nil
      @sass_dir = 'sass'
      @css_dir = 'stylesheets'
      @output_style = :expanded
      @line_comments = true
      @import_paths = []
      @requires = []
      text.each_line { |line| read(Settings.code(line).strip) }
    end

    # The line without its comment (from a "#" outside quotes).
    def self.code(line)
      quote = nil
      line.each_char.with_index do |c, i|
        if quote
          quote = nil if c == quote && line[i - 1] != '\\'
        elsif c == '"' || c == "'"
          quote = c
        elsif c == '#'
          return line[0, i]
        end
      end
      line
    end

    private

    def read(line)
      case line
      when /\Aproject_path\s*=\s*(.*)\z/
        @project_path = quoted($1)
      when /\A(sass_dir|css_dir)\s*=\s*(.*)\z/
        setting = $1
        value = quoted($2)
        instance_variable_set("@#{setting}", value) if value && !value.empty?
      when /\Aoutput_style\s*=\s*:?(["']?)(\w+)\1\s*\z/
        @output_style = $2.to_sym if STYLES.include?($2)
      when /\Aline_comments\s*=\s*(true|false)\z/
        @line_comments = $1 == 'true'
      when /\Aadd_import_path\s*\(?\s*(["'])(.+?)\1/
        @import_paths << $2
      when /\Arequire\s*\(?\s*(["'])(.+?)\1/
        @requires << $2
      end
    end

    # The text of a plain quoted string; nil for anything else (an expression, an interpolation).
    def quoted(value)
      return nil unless value =~ /\A(["'])(.*)\1\z/ && !$2.include?('#{')

      $2
    end
  end

  # One compile of a project folder: every stale stylesheet of sass_dir, in sorted order.
  class Project
    def initialize(folder, out: $stdout)
      @folder = File.expand_path(folder)
      @given = folder
      @out = out
    end

    def compile
      config = File.join(@given, '.compass', 'config.rb')
      raise Refusal, "Nothing to compile: #{config} does not exist" unless File.file?(config)

      settings = Settings.new(VantrelText.read(config))
      globbing = false
      settings.requires.each do |name|
        raise Refusal, "The Compass plugin '#{name}' is not available" unless name == 'sass-globbing'

        globbing = true
      end
      require_relative '../../sass-globbing-1.1.0/lib/sass-globbing' if globbing

      project = settings.project_path ? File.expand_path(settings.project_path, @folder) : @folder
      confine('project_path', project)
      sass_dir = File.expand_path(settings.sass_dir, project)
      css_dir = File.expand_path(settings.css_dir, project)
      confine('sass_dir', sass_dir)
      confine('css_dir', css_dir)
      raise Refusal, "Nothing to compile: #{relative(sass_dir)} does not exist" unless File.directory?(sass_dir)

      Sass.logger.log_level = :error
      importer = importer_class(globbing)
      options = engine_options(settings, project, sass_dir, importer)
      checker = Sass::Plugin::StalenessChecker.new(options)
      sources(sass_dir).each do |name|
        source = File.join(sass_dir, name)
        css = File.join(css_dir, name.sub(/\.s[ac]ss\z/, '.css'))
        file_importer = importer.new(sass_dir)
        next unless checker.stylesheet_needs_update?(css, source, file_importer)

        compile_one(source, css, options.merge(importer: file_importer))
      end
    end

    private

    def engine_options(settings, project, sass_dir, importer)
      imports = settings.import_paths.map { |p| File.expand_path(p, project) }
      store = VantrelSassCache.store(File.join(@folder, '.sass-cache'))
      {
        style: settings.output_style,
        line_comments: settings.line_comments,
        load_paths: [sass_dir, *imports, STYLESHEETS],
        filesystem_importer: importer,
        cache: !store.nil?,
        cache_store: store
      }
    end

    # The project's file-system importer: Sass's own, or the glob importer, with sprite imports
    # refused. It needs a name: Sass keys its cache by the importer's class name.
    def importer_class(globbing)
      base = globbing ? SassGlobbing::Importer : Sass::Importers::Filesystem
      name = globbing ? :GlobImporter : :FileImporter
      return VantrelCompass.const_get(name) if VantrelCompass.const_defined?(name, false)

      VantrelCompass.const_set(name, Class.new(base) { include SpriteImports })
    end

    # The stylesheets of sass_dir that are not partials, as sorted paths from sass_dir; hidden
    # files and folders are left out.
    def sources(sass_dir)
      Dir.glob('**/*.{scss,sass}', base: sass_dir).reject { |f| File.basename(f).start_with?('_') }
         .select { |f| File.file?(File.join(sass_dir, f)) }.sort
    end

    def compile_one(source, css, options)
      syntax = source.end_with?('.sass') ? :sass : :scss
      text = Sass::Engine.new(VantrelText.read(source),
                              options.merge(filename: source, syntax: syntax, css_filename: css)).render
      confine('css_dir', css)
      FileUtils.mkdir_p(File.dirname(css))
      VantrelText.write_atomically(css, text)
      @out.write("    write #{relative(css)}\n")
    rescue Sass::SyntaxError => e
      @out.write("    error #{relative(source)} (Line #{e.sass_line || 1}: #{VantrelText.one_line(e.message)})\n")
    rescue Refusal => e
      VantrelText.fail(e.message)
    rescue StandardError => e
      VantrelText.fail("#{relative(source)}: #{e.class}: #{e.message}")
    end

    # A setting's path must lie in the project folder, also once symbolic links are followed.
    def confine(setting, path)
      inside = path == @folder || path.start_with?(@folder + '/')
      if inside
        existing = path
        existing = File.dirname(existing) until File.exist?(existing) || existing == File.dirname(existing)
        real = File.realpath(existing)
        root = real_folder
        inside = real == root || real.start_with?(root.chomp('/') + '/')
      end
      raise Refusal, "The Compass setting #{setting} points outside the project: #{path}" unless inside
    end

    # The project folder with its symbolic links followed, found on first use and kept.
    def real_folder
      @real_folder ||= File.realpath(@folder)
    end

    def relative(path)
      Pathname.new(path).relative_path_from(Pathname.new(@folder)).to_s
    end
  end
end
