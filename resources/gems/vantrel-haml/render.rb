# Renders one Haml view. Standard output: the page; standard error: one line on failure.
# Arguments: --project_path P --template_path T --view_file V --model_file M --debug B, where M
# is the model's Base64 JSON text, or "-" to read it from standard input.
$VERBOSE = nil
begin
  require_relative '../vantrel_text'
  require_relative 'haml_page'

  options = {}
  ARGV.each_slice(2) { |key, value| options[key.to_s.sub(/\A--/, '')] = value.to_s }
  model_text = options['model_file'] == '-' ? $stdin.binmode.read : options['model_file']
  model = HamlPage.decode_model(model_text)
  $stdout.write(HamlPage.render_file(options['template_path'], options['view_file'], HamlPage.locals_of(model)))
rescue Exception => e
  message = e.class.name.to_s.start_with?('HamlPage::') ? e.message : "#{e.class}: #{e.message}"
  if defined?(VantrelText)
    VantrelText.fail(message)
  else
    $stderr.write(message.to_s.gsub(/\s*\n\s*/, ' ') + "\n")
  end
end
