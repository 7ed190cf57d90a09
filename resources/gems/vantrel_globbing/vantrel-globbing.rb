# Expands the glob of a Sass import for the import scanner. Standard output: the files (not
# folders) that the pattern matches, as paths from the location, sorted and joined by ","; nothing
# when nothing matches. Standard error: one line on failure.
# Arguments: "--location" FOLDER "--regex" PATTERN (a glob such as "parts/*" or "parts/**/*").
$VERBOSE = nil
require_relative '../vantrel_text'

VantrelText.run do
  arguments = {}
  ARGV.each_slice(2) { |name, value| arguments[name] = value.to_s }
  location = arguments.fetch('--location') { raise ArgumentError, 'no --location was given' }
  pattern = arguments.fetch('--regex') { raise ArgumentError, 'no --regex was given' }

  files = Dir.glob(pattern, base: location).select { |f| File.file?(File.expand_path(f, location)) }.sort
  $stdout.write(files.join(','))
end
