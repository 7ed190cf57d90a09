# Glob imports for Sass: `@import "parts/*";` imports every Sass file that the pattern matches,
# in sorted order, as if each were imported on its own line; "**" descends into folders
# ("parts/**/*"). A pattern counts from the importing file's folder first, then from each load
# path, like any import. Without an extension the pattern matches ".scss" and ".sass" files; only
# those are ever imported, and hidden files and the importing file itself are left out. A pattern
# that matches nothing is not found, as a missing file is.
#
# Requiring this file makes the importer the default file-system importer of every Sass engine
# that does not name one.
require 'sass'

module SassGlobbing
  class Importer < Sass::Importers::Filesystem
    SASS_EXTENSIONS = %w[.scss .sass].freeze

    def self.glob?(name)
      name.to_s.include?('*')
    end

    def find_relative(name, base, options)
      # The imports of a glob's own text are full paths, which Sass would read as relative to
      # this importer's root: find them in their own folders.
      return _find(File.dirname(name), File.basename(name), options) if Importer.glob?(base) && name.start_with?('/')
      return super unless Importer.glob?(name)

      glob_engine(File.dirname(base), name, options, File.expand_path(base))
    end

    def find(name, options)
      return super unless Importer.glob?(name)

      glob_engine(root, name, options, nil)
    end

    # The newest change among the matched files and the folders they are listed in (so a file
    # added to or removed from a folder counts as a change), for Sass's staleness check.
    def mtime(name, options)
      return super unless Importer.glob?(name)

      folder, pattern = glob_split(File.expand_path(name, root))
      files = glob_matches(folder, pattern, nil)
      return nil if files.empty?

      stamps = files + files.map { |f| File.dirname(f) }.uniq
      stamps.map { |f| File.mtime(f) }.max
    rescue Errno::ENOENT
      nil
    end

    private

    # An engine whose text imports each match by its full path; nil when nothing matches.
    def glob_engine(folder, pattern, options, importing)
      files = glob_matches(File.expand_path(folder), pattern, importing)
      return nil if files.empty?

      text = files.map { |f| %(@import "#{f.gsub(/[\\"]/) { |c| "\\#{c}" }}";\n) }.join
      options[:syntax] = :scss
      options[:filename] = File.join(File.expand_path(folder), pattern)
      options[:importer] = self
      Sass::Engine.new(text, options)
    end

    # The full paths of the Sass files that `pattern` matches below `folder`, sorted by their
    # path from `folder`.
    def glob_matches(folder, pattern, importing)
      pattern += '.{scss,sass}' unless SASS_EXTENSIONS.include?(File.extname(pattern))
      Dir.glob(pattern, base: folder).sort.map { |f| File.join(folder, f) }.select do |f|
        SASS_EXTENSIONS.include?(File.extname(f)) && f != importing && File.file?(f)
      end
    end

    # "<folder>/<pattern>" back into the folder and the pattern: the pattern starts at the first
    # part that holds a "*".
    def glob_split(path)
      parts = path.split('/')
      first = parts.index { |p| p.include?('*') } || parts.size
      folder = parts[0...first].join('/')
      [folder.empty? ? '/' : folder, parts[first..-1].join('/')]
    end
  end

  # Puts the importer in place of Sass's own file-system importer wherever an engine's options
  # leave that choice open.
  module Registration
    def normalize_options(options)
      options = options.merge(filesystem_importer: Importer) unless options[:filesystem_importer]
      super(options)
    end
  end
end

Sass::Engine.singleton_class.prepend(SassGlobbing::Registration)
