# Liquid additions of the Vantrel runners: layouts with named blocks, the model and contenttype
# tags (read by the application, silent here), includes from the template folder, and the
# asset filters.
require 'cgi'
require 'find'
require 'liquid'

module VantrelLiquid
  class Failure < StandardError; end

  NAME_CHECK = lambda do |name|
    if name.start_with?('/') || name.include?('..')
      raise Liquid::FileSystemError, "Illegal template name '#{name}'"
    end
  end

  # The existing file under `base` that `relative` names, as a case-insensitive file system
  # would find it: the exact path first, else per component the entry equal under Unicode case
  # folding (the first in byte order when several are). nil when there is none. Names never
  # climb out of `base` (NAME_CHECK refuses ".." and absolute names before this runs).
  def self.case_fold_path(base, relative)
    exact = File.join(base, relative)
    return exact if File.exist?(exact)
    current = base
    relative.split('/').each do |part|
      next if part.empty? || part == '.'
      return nil if part == '..'
      direct = File.join(current, part)
      if File.exist?(direct)
        current = direct
        next
      end
      return nil unless File.directory?(current)
      wanted = VantrelLiquid.folded(part)
      match = Dir.children(current).sort.find { |entry| VantrelLiquid.folded(entry) == wanted }
      return nil if match.nil?
      current = File.join(current, match)
    end
    current
  end

  # Whether the file at `path` may be read for the project at `root`, by the rule of every road
  # that reads a project: its real path (every link followed) lies inside the root's real path,
  # no name below the root begins with "." and the first is not "vantrel.json" (case ignored).
  # A linked include, layout or includes folder that leads anywhere else is not rendered.
  def self.readable?(root, path)
    real_root = File.realpath(root)
    real = File.realpath(path)
    names = real.delete_prefix(real_root).split('/')
    return false unless real.start_with?(real_root) && names.fetch(0, '').empty?
    names = names.drop(1)
    names.none? { |name| name.start_with?('.') } && names.first.to_s.downcase != 'vantrel.json'
  rescue SystemCallError
    false
  end

  def self.folded(name)
    text = name.dup.force_encoding(Encoding::UTF_8)
    text.valid_encoding? ? text.downcase(:fold) : text
  end

  # Includes: "<template folder>/includes/<name>.liquid", found as a case-insensitive file
  # system would. Liquid's own file system refuses names holding "-", which project includes
  # use all the time.
  # An include must be readable for the project at `root` (the template folder when none is given).
  class IncludeFileSystem
    def initialize(template_path, root = nil)
      @template_path = template_path
      @root = root.to_s.empty? ? template_path.to_s : root.to_s
    end

    def read_template_file(name)
      name = name.to_s
      NAME_CHECK.call(name)
      file = name.end_with?('.liquid') ? name : "#{name}.liquid"
      path = VantrelLiquid.case_fold_path(@template_path, File.join('includes', file))
      unless path && File.file?(path) && VantrelLiquid.readable?(@root, path)
        raise Liquid::FileSystemError, "No such template '#{name}'"
      end
      VantrelText.read(path)
    end
  end

  # {% layout "name" %}: read before rendering (see Page); renders nothing.
  class LayoutTag < Liquid::Tag
    def render_to_output_buffer(_context, output)
      output
    end
  end

  # {% model "path" %} and {% contenttype "type" %}: read by the application; render nothing.
  class SilentTag < Liquid::Tag
    def render_to_output_buffer(_context, output)
      output
    end
  end

  # {% block name %}…{% endblock %}: renders the most derived definition of its name (a page's
  # block fills its layout's block), else its own content. While a page's outer tags run
  # (register :vantrel_silent) blocks render nothing.
  class BlockTag < Liquid::Block
    attr_reader :slot_name

    def initialize(tag_name, markup, options)
      super
      @slot_name = markup.to_s.strip.delete(%q("'))
    end

    def blank?
      false
    end

    def render_to_output_buffer(context, output)
      return output if context.registers[:vantrel_silent]
      chosen = (context.registers[:vantrel_blocks] || {})[@slot_name]
      if chosen && !chosen.equal?(self)
        chosen.render_own(context, output)
      else
        render_own(context, output)
      end
    end

    def render_own(context, output)
      @body.render_to_output_buffer(context, output)
    end
  end

  module AssetFilters
    # The root-relative URL of the project file that the name refers to: the longest path that
    # contains the name and ends with its last component (case ignored), hidden folders,
    # "converted-html" and "collections" aside. Unknown names come back unchanged.
    def asset_url(input, prefix = nil)
      name = input.to_s
      root = @context.registers[:vantrel_root].to_s
      found = VantrelLiquid.find_in_project(root, name)
      return name if found.nil?
      relative = found.delete_prefix(root.chomp('/'))
      prefix.nil? ? relative : "#{prefix.to_s.chomp('/')}#{relative}"
    end

    def stylesheet_tag(url, media = 'all')
      %(<link href="#{CGI.escapeHTML(url.to_s)}" rel="stylesheet" type="text/css" media="#{CGI.escapeHTML(media.to_s)}" />)
    end

    def script_tag(url)
      %(<script src="#{CGI.escapeHTML(url.to_s)}" type="text/javascript"></script>)
    end
  end

  @project_files = {}

  def self.project_files(root)
    @project_files[root] ||= begin
      files = []
      if !root.empty? && File.directory?(root)
        Find.find(root) do |path|
          base = File.basename(path)
          if path != root && base.start_with?('.')
            Find.prune
          elsif File.file?(path)
            files << path
          end
        end
      end
      files
    end
  end

  def self.find_in_project(root, reference)
    reference = reference.split('?', 2).first.to_s.split('#', 2).first.to_s
    return nil if reference.empty?
    wanted = reference.downcase
    last = File.basename(wanted)
    candidates = project_files(root).select do |path|
      lower = path.downcase
      lower.include?(wanted) && !lower.include?('/converted-html/') && !lower.include?('/collections/') &&
        File.basename(lower) == last
    end
    candidates.max_by(&:length)
  end

  Liquid::Template.register_tag('layout', LayoutTag)
  Liquid::Template.register_tag('model', SilentTag)
  Liquid::Template.register_tag('contenttype', SilentTag)
  Liquid::Template.register_tag('block', BlockTag)
  Liquid::Template.register_filter(AssetFilters)

  # The leading layout tag of a text (model and contenttype tags may stand before it).
  LEADING_LAYOUT = /\A(?:\s*\{%-?\s*(?:model|contenttype)\s*['"][^'"]*['"]\s*-?%\})*\s*\{%-?\s*layout\s*['"]([^'"]+)['"]\s*-?%\}/i

  # Renders one page: the page and every layout above it are parsed strictly; the page's tags
  # outside its blocks run first, silently; then the top layout renders, its blocks filled by
  # the most derived definitions. A page without a layout, with "none", or whose layout file is
  # missing (or not readable for the project) renders with its blocks in place.
  class Page
    def initialize(template_path:, root:)
      @template_path = template_path.to_s
      @root = root.to_s
    end

    def parse(text)
      # The layout line the application puts before a page takes its line break with it;
      # lines keep their numbers.
      text = text.sub(LEADING_LAYOUT) { |tag| tag.sub(/-?%\}\z/, '-%}') }
      Liquid::Template.parse(text, error_mode: :strict, line_numbers: true)
    end

    def layout_name(text)
      match = LEADING_LAYOUT.match(text)
      match && match[1].strip
    end

    def render(text, model)
      chain = [parse(text)]
      name = layout_name(text)
      seen = []
      while name && name.downcase != 'none'
        NAME_CHECK.call(name)
        raise Failure, "Layout loop: '#{name}' extends itself" if seen.include?(name)
        seen << name
        path = VantrelLiquid.case_fold_path(@template_path, File.join('layouts', "#{name}.liquid"))
        break unless path && File.file?(path) && VantrelLiquid.readable?(@root.empty? ? @template_path : @root, path)
        layout_text = VantrelText.read(path)
        chain << parse(layout_text)
        name = layout_name(layout_text)
      end

      registers = {
        file_system: IncludeFileSystem.new(@template_path, @root),
        vantrel_root: @root,
      }
      context = Liquid::Context.new([model], {}, registers, true)
      blocks = {}
      chain[0..-2].each do |template|
        template.root.nodelist.each do |node|
          blocks[node.slot_name] ||= node if node.is_a?(BlockTag)
        end
        context.registers[:vantrel_silent] = true
        template.render!(context)
        context.registers[:vantrel_silent] = false
      end
      context.registers[:vantrel_blocks] = blocks
      chain.last.render!(context)
    end
  end
end
