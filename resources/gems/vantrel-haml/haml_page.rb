# Renders Haml views for the Vantrel runners: Haml 6 without HTML escaping, the model's keys as
# local variables, `partial("includes/nav")` from the template folder, `:markdown` through Tilt
# and kramdown. Errors are raised as HamlPage::Failure with "<message> (line N of <view>)".
require 'base64'
require 'json'
require 'haml'
require 'tilt'
require 'kramdown'

module HamlPage
  class Failure < StandardError; end

  LOCAL_NAME = /\A[a-z_][A-Za-z0-9_]*\z/

  # The model arrives as the Base64 text of its JSON (or as the JSON itself).
  def self.decode_model(text)
    text = text.to_s.strip
    return {} if text.empty?
    json = text.start_with?('{') ? text : Base64.decode64(text)
    model = JSON.parse(VantrelText.decode(json))
    raise Failure, 'Model is not a JSON object' unless model.is_a?(Hash)
    model
  end

  # The file of a view or partial name inside the template folder; names that leave it fail.
  def self.file_in(folder, name)
    name = name.to_s
    root = File.expand_path(folder.to_s)
    path = File.expand_path(name, root)
    if name.start_with?('/') || name.include?('..') || !path.start_with?(root + File::SEPARATOR)
      raise Failure, "Illegal template name '#{name}'"
    end
    path
  end

  class Scope
    def initialize(folder, locals)
      @vantrel_folder = folder
      @vantrel_locals = locals
    end

    def inspect
      '#<view scope>'
    end
    alias to_s inspect

    def partial(name, extra = {})
      file = name.to_s
      file += '.haml' if File.extname(file).empty?
      HamlPage.render_file(@vantrel_folder, file, @vantrel_locals.merge(extra.transform_keys(&:to_sym)))
    end
  end

  def self.render_file(folder, view, locals)
    path = file_in(folder, view)
    raise Failure, "No such template '#{view}'" unless File.file?(path)
    source = VantrelText.read(path)
    begin
      template = Haml::Template.new(path, 1, escape_html: false) { source }
      template.render(Scope.new(folder, locals), locals)
    rescue Failure
      raise
    rescue Haml::Error => e
      line = e.respond_to?(:line) && e.line ? e.line + 1 : nil  # Haml counts lines from 0
      raise Failure, located(e.message, line, view)
    rescue StandardError, ScriptError => e
      frame = (e.backtrace || []).find { |f| f.start_with?("#{path}:") }
      line = frame && frame[path.length + 1..].to_i
      raise Failure, located(e.message, line, view)
    end
  end

  def self.located(message, line, view)
    line ? "#{message} (line #{line} of #{view})" : "#{message} (#{view})"
  end

  def self.locals_of(model)
    model.each_with_object({}) do |(key, value), locals|
      locals[key.to_sym] = value if key.to_s.match?(LOCAL_NAME)
    end
  end
end
