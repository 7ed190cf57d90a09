require 'date'
require 'json'
require 'psych'
require 'i18n'
require 'timeout'
# The renderers load only when an entry needs them: an unchanged run renders nothing.

I18n.enforce_available_locales = false
I18n.available_locales = [:en]

module VantrelCollections
  class EntryError < StandardError; end
  # Raised into an entry's render at its time limit: not a StandardError, so that no rescue of
  # the renderers' takes it for their own failure.
  class EntryTimeout < Exception; end # rubocop:disable Lint/InheritException

  EXTENSIONS = %w[.md .liquid .haml].freeze
  DATE_IN_NAME = /\A(\d{4})-(\d{2})-(\d{2})-/

  class Store
    # entry_seconds: how long one entry's render may take (0: no limit of its own). An entry past
    # it is that entry's failure, and the others are indexed.
    def initialize(root:, templates:, ignores:, entry_seconds: 0)
      @root = root
      @entry_seconds = entry_seconds
      @templates = templates
      @ignores = ignores.split(',').map { |i| i.strip.chomp('/').delete_prefix('/') }
                        .reject { |i| i.empty? || %w[ignore ignores].include?(i) }
      @folder = File.join(root, 'collections')
      @cache = File.join(@folder, '.cache')
    end

    def run
      successes = {}
      errors = {}
      return { 'successes' => successes, 'errors' => errors } unless File.directory?(@folder)

      processed = read_json(File.join(@cache, 'processed.json'))
      files = scan
      # Files that are gone (or no longer scanned) leave the store.
      processed.select! { |rel, _| files.key?(rel) }

      # Unchanged entries keep their keys; changed ones claim theirs after them.
      claimed = {}
      changed = []
      files.each do |rel, info|
        old = processed[rel]
        if old.is_a?(Hash) && old['Modified'] == info[:mtime].to_f && old['Url'].is_a?(String) && !claimed.key?(old['Url'])
          claimed[old['Url']] = rel
        else
          processed.delete(rel)
          changed << rel
        end
      end
      changed.each do |rel|
        info = files[rel]
        begin
          entry = within_entry_time { build_entry(info) }
          key = "/#{info[:collection].downcase}/#{entry['slug']}"
          if claimed.key?(key)
            raise EntryError, "Duplicate key '#{key}': #{claimed[key]} has it already"
          end
          claimed[key] = rel
          processed[rel] = { 'Meta' => entry, 'Prefix' => info[:collection], 'Url' => key,
                             'Modified' => info[:mtime].to_f }
          successes[info[:path]] = 'ok'
        rescue StandardError, ScriptError, SystemStackError => e
          # An entry nested too deep for the renderers exhausts the stack: that entry's failure,
          # not the run's (the stack has unwound by here).
          errors[info[:path]] = VantrelText.one_line(e.message)
        end
      end

      write_json(File.join(@cache, 'processed.json'), processed)
      write_json(File.join(@cache, 'indexed.json'), index(processed))
      { 'successes' => successes, 'errors' => errors }
    end

    private

    def ignored?(name)
      @ignores.include?(name) || @ignores.include?("collections/#{name}") || @ignores.include?('collections')
    end

    # "/collections/<folder>/<file>" => {path:, collection:, name:, mtime:}
    def scan
      files = {}
      Dir.children(@folder).sort.each do |collection|
        next if collection.start_with?('.') || ignored?(collection)
        dir = File.join(@folder, collection)
        next unless File.directory?(dir)
        Dir.children(dir).sort.each do |name|
          next if name.start_with?('.') || !EXTENSIONS.include?(File.extname(name).downcase)
          path = File.join(dir, name)
          next unless File.file?(path)
          files["/collections/#{collection}/#{name}"] =
            { path: path, collection: collection, name: name, mtime: File.mtime(path) }
        end
      end
      files
    end

    def within_entry_time(&block)
      return yield unless @entry_seconds.positive?

      Timeout.timeout(@entry_seconds, EntryTimeout, &block)
    rescue EntryTimeout
      raise EntryError, "Rendering this entry did not finish within #{seconds_text(@entry_seconds)} and was stopped"
    end

    def seconds_text(seconds)
      whole = seconds.round
      return format('%g seconds', seconds) unless (seconds - whole).abs < 0.001

      whole == 1 ? '1 second' : "#{whole} seconds"
    end

    def build_entry(info)
      fields, body = split_front_matter(VantrelText.read(info[:path]))
      rendered = render_body(File.extname(info[:name]).downcase, body, fields, info[:name])
      base = File.basename(info[:name], '.*')
      year, month, day, ticks = entry_date(fields['date'], base, info[:mtime])
      date = Date.new(year, month, day)
      slug = fields['slug'].is_a?(String) && !fields['slug'].strip.empty? ? fields['slug'].strip : slugify(base.sub(DATE_IN_NAME, ''))
      fields.merge(
        'title' => fields['title'],
        'layout' => fields['layout'],
        'body' => rendered,
        'published' => fields.key?('published') ? fields['published'] : false,
        'slug' => slug,
        'date' => date.strftime('%Y-%m-%d'),
        'year' => date.strftime('%Y'),
        'month' => date.strftime('%m'),
        'vantrel_date' => date.strftime('%B %-d, %Y'),
        'vantrel_month_year' => date.strftime('%B %Y'),
        'ticks' => ticks
      )
    end

    def split_front_matter(text)
      lines = text.lines
      return [{}, text] unless lines.first&.match?(/\A---\s*\z/)
      close = lines[1..].index { |l| l.match?(/\A(---|\.\.\.)\s*\z/) }
      raise EntryError, 'Front matter is not closed with ---' if close.nil?
      yaml = lines[1, close].join
      body = lines[(close + 2)..].to_a.join
      data = begin
        Psych.safe_load(yaml, permitted_classes: [Date, Time], aliases: false)
      rescue Psych::Exception => e
        raise EntryError, "Front matter: #{e.message}"
      end
      data = {} if data.nil?
      raise EntryError, 'Front matter is not a list of fields' unless data.is_a?(Hash)
      [plain(data), body]
    end

    # YAML values as JSON values (dates as texts, keys as texts).
    def plain(value)
      case value
      when Hash then value.each_with_object({}) { |(k, v), h| h[k.to_s] = plain(v) }
      when Array then value.map { |v| plain(v) }
      when Date then value.strftime('%Y-%m-%d')
      when Time then value.iso8601
      when String, Integer, Float, true, false, nil then value
      else value.to_s
      end
    end

    def render_body(extension, body, fields, name)
      case extension
      when '.md'
        require 'kramdown'
        Kramdown::Document.new(body).to_html
      when '.liquid'
        require 'liquid'
        require 'vantrel_liquid'
        template = Liquid::Template.parse(body, error_mode: :strict, line_numbers: true)
        registers = {
          file_system: VantrelLiquid::IncludeFileSystem.new(File.join(@templates, 'includes')),
          vantrel_root: @root,
        }
        template.render!(Liquid::Context.new([fields], {}, registers, true))
      when '.haml'
        require_relative '../vantrel-haml/haml_page'
        source = body
        begin
          Haml::Template.new(name, 1, escape_html: false) { source }
                        .render(HamlPage::Scope.new(@templates, HamlPage.locals_of(fields)), HamlPage.locals_of(fields))
        rescue Haml::Error => e
          raise EntryError, HamlPage.located(e.message, e.line ? e.line + 1 : nil, name)
        end
      end
    end

    def entry_date(value, base, mtime)
      if value.is_a?(String) && (m = value.match(/\A(\d{4})-(\d{2})-(\d{2})/))
        parts = m.captures.map(&:to_i)
      elsif (m = base.match(DATE_IN_NAME))
        parts = m.captures.map(&:to_i)
      end
      if parts && Date.valid_date?(*parts)
        [*parts, Time.utc(*parts).to_i * 1000]
      else
        [mtime.year, mtime.month, mtime.day, (mtime.to_r * 1000).to_i]
      end
    end

    def transliterate(text)
      I18n.transliterate(text.to_s)
    end

    def slugify(text)
      transliterate(text).downcase.gsub(/[^a-z0-9]+/, '-').gsub(/\A-+|-+\z/, '')
    end

    def index(processed)
      store = {}
      processed.each_value do |value|
        next unless value.is_a?(Hash) && value['Meta'].is_a?(Hash)
        collection = value['Prefix'].to_s
        key = value['Url'].to_s
        member = (store[collection] ||= { 'collection' => {}, 'index' => {} })
        member['collection'][key] = value['Meta']
        value['Meta'].each do |field, field_value|
          next if field == 'body'
          values = field_value.is_a?(Array) ? field_value : [field_value]
          values.each do |v|
            next unless v.is_a?(String) || v.is_a?(Numeric) || v == true || v == false
            add(member['index'], field, v.to_s, key)
            add(member['index'], "transliterated-#{field}", slugify(v.to_s), key)
          end
        end
      end
      store
    end

    def add(index, field, value, key)
      list = ((index[field] ||= {})[value] ||= [])
      list << key unless list.include?(key)
    end

    def read_json(path)
      value = JSON.parse(VantrelText.read(path))
      value.is_a?(Hash) ? value : {}
    rescue StandardError
      {}
    end

    def write_json(path, value)
      Dir.mkdir(@cache) unless File.directory?(@cache)
      temporary = "#{path}.#{Process.pid}.tmp"
      File.open(temporary, File::WRONLY | File::CREAT | File::EXCL, 0o644) do |f|
        f.write(JSON.pretty_generate(value))
        f.flush
        f.fsync
      end
      File.rename(temporary, path)
    ensure
      File.unlink(temporary) if temporary && File.exist?(temporary)
    end
  end
end
