# Checks that one JSON file parses. Silent on success; one line on standard error otherwise.
# Arguments: the JSON file's path.
$VERBOSE = nil
require_relative 'vantrel_text'

VantrelText.run do
  require 'json'

  path = ARGV[0].to_s
  text = VantrelText.read(path)
  begin
    JSON.parse(text)
  rescue JSON::ParserError => e
    message = e.message.to_s.dup.force_encoding(Encoding::UTF_8).scrub("\uFFFD")
    # The library quotes the whole rest of the file; keep one line of at most 60 characters of
    # it (a secret further down stays out of the message) and say where it starts.
    if (m = message.match(/\A(.*?)'(.*)'\s*\z/m))
      excerpt = m[2]
      start = text.rindex(excerpt) || 0
      line = text[0, start].count("\n") + 1
      cut = excerpt.lines.first.to_s.chomp[0, 60]
      message = "#{m[1]}'#{cut}' (line #{line})"
    end
    VantrelText.fail(message)
  end
end
