# Renders one Haml file on its own. Standard output: the page; standard error: one line.
# Arguments: the file's path and the model (JSON text, or its Base64 text). Partials come from
# the file's folder.
$VERBOSE = nil
begin
  require_relative 'vantrel_text'
  require_relative 'vantrel-haml/haml_page'

  file, model_text = ARGV
  model = HamlPage.decode_model(model_text)
  $stdout.write(HamlPage.render_file(File.dirname(file.to_s), File.basename(file.to_s), HamlPage.locals_of(model)))
rescue Exception => e
  message = e.class.name.to_s.start_with?('HamlPage::') ? e.message : "#{e.class}: #{e.message}"
  if defined?(VantrelText)
    VantrelText.fail(message)
  else
    $stderr.write(message.to_s.gsub(/\s*\n\s*/, ' ') + "\n")
  end
end
