# Compiles a Compass project with the user's own Compass, in the user's own Ruby. Standard output
# and standard error: what Compass prints ("    write ...", "    error ... (Line N: ...)").
# Standard error also: "Compass could not be loaded by <ruby>: <message>" when this Ruby has no
# Compass, or one line for any other failure.
# Arguments: gem path, the project's ".compass/config.rb", gem home (may be empty). The gem path
# and gem home become GEM_PATH and GEM_HOME before Compass is loaded.
$VERBOSE = nil
require_relative 'vantrel_text'
require 'rbconfig'

VantrelText.run do
  gem_path, config, gem_home = ARGV.map(&:to_s)
  ENV['GEM_PATH'] = gem_path unless gem_path.empty?
  ENV['GEM_HOME'] = gem_home unless gem_home.empty?
  Gem.clear_paths if defined?(Gem)

  begin
    require 'compass/exec'
  rescue LoadError => e
    VantrelText.fail("Compass could not be loaded by #{RbConfig.ruby}: #{e.message}")
  else
    require_relative 'vantrel_sass_keys'
    project = File.dirname(File.dirname(File.expand_path(config)))
    begin
      Compass::Exec::SubCommandUI.new(['compile', project, '--boring', '--config', config]).run!
    rescue SystemExit
      # Compass has said what went wrong; how it exits is not read.
    end
  end
end
