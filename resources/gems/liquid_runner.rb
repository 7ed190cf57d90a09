# Renders one Liquid page. Standard output: the page; standard error: one line on failure.
# Arguments: template file, model file (JSON object), root, template folder, default layout,
# debug, ignored folders. Layout, debug and ignores are not used here: the application sends
# the page behind its layout line.
$VERBOSE = nil
require_relative 'vantrel_text'

VantrelText.run(own: %w[Liquid:: VantrelLiquid::]) do
  require 'json'
  require 'liquid'
  require 'vantrel_liquid'

  template_file, model_file, root, template_path = ARGV
  source = VantrelText.read(template_file.to_s)
  model = JSON.parse(VantrelText.read(model_file.to_s))
  raise VantrelLiquid::Failure, 'Model is not a JSON object' unless model.is_a?(Hash)

  page = VantrelLiquid::Page.new(template_path: template_path, root: root)
  $stdout.write(page.render(source, model))
end
