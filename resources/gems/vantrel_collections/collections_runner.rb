# Builds the content-collections store of a project.
# Arguments: Node runtime and YAML script (unused: YAML is read here), project root, template
# folder, "debug", ignored folders joined with ",", and the seconds one entry's render may take
# (absent or 0: no limit of its own).
# Reads <root>/collections/<collection>/*.{md,liquid,haml} (hidden folders, ".cache" and ignored
# folders aside), renders what changed since the last run, and writes atomically
# collections/.cache/processed.json and collections/.cache/indexed.json. Standard output: one
# JSON object {"successes": {path: "ok"}, "errors": {path: message}}, keyed by absolute path.
$VERBOSE = nil
root = ARGV[2].to_s.dup.force_encoding(Encoding::UTF_8).chomp('/')
begin
  require_relative '../vantrel_text'
  require 'json'
  require_relative 'collection_store'

  entry_seconds = Float(ARGV[6].to_s, exception: false) || 0
  store = VantrelCollections::Store.new(root: root, templates: ARGV[3].to_s, ignores: ARGV[5].to_s,
                                        entry_seconds: entry_seconds)
  answer = store.run
  $stdout.write(JSON.generate(answer))
rescue Exception => e
  message = "#{e.class}: #{e.message}".dup.force_encoding(Encoding::UTF_8).scrub("\uFFFD").gsub(/\s*\n\s*/, ' ')
  key = "#{root}/collections"
  if defined?(JSON)
    $stdout.write(JSON.generate({ 'successes' => {}, 'errors' => { key => message } }))
  else
    quote = ->(t) { '"' + t.gsub(/[\\"]/) { |c| "\\#{c}" }.gsub(/[\x00-\x1f]/) { |c| format('\\u%04x', c.ord) } + '"' }
    $stdout.write(%({"successes":{},"errors":{#{quote.call(key)}:#{quote.call(message)}}}))
  end
end
