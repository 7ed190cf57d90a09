# Renders one Haml view. Standard output: the page; standard error: one line on failure.
# Arguments: --project_path P --template_path T --view_file V --model_file M --debug B, where M
# is the model's Base64 JSON text, or "-" to read it from standard input.
$VERBOSE = nil
require_relative 'entry'

HamlEntry.render do
  options = {}
  ARGV.each_slice(2) { |key, value| options[key.to_s.sub(/\A--/, '')] = value.to_s }
  model_text = options['model_file'] == '-' ? $stdin.binmode.read : options['model_file']
  [options['template_path'], options['view_file'], model_text]
end
