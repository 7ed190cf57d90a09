# Renders one Haml file on its own. Standard output: the page; standard error: one line.
# Arguments: the file's path and the model (JSON text, or its Base64 text). Partials come from
# the file's folder.
$VERBOSE = nil
require_relative 'vantrel-haml/entry'

HamlEntry.render do
  file, model_text = ARGV
  [File.dirname(file.to_s), File.basename(file.to_s), model_text]
end
