# The warm Ruby: loads the libraries that the runners use once, then runs each job in a process of
# its own, forked from this one, so that a job costs a fork instead of a Ruby start. A job sees
# what a Ruby started for it alone would see: its own standard streams, working folder,
# environment, load path, program name and arguments; then the runner script is loaded as the
# main program. Whatever a job changes dies with its process.
#
# Arguments: the preload set, "system" (JSON, Liquid, Haml, Tilt, kramdown, Sass and the runners'
# libraries), "sass GEM_PATH GEM_HOME" (Sass from that gem path, set up as sass_runner.rb does)
# or "none".
#
# Descriptor 3 is the control socket (sequenced packets). This program writes "ready" on it once
# the preload is done. Each message it reads carries four descriptors: the job's standard input,
# output and error, and the job's own stream socket. The request arrives on the job's socket up
# to its end: fields that each end in NUL, namely the working folder ("" keeps ours), the count
# of environment lines and the lines, the count of load-path folders and the folders, then the
# runner script and its arguments. The job's socket then takes the reports: "pid N\n" once the
# job runs (or "error TEXT\n" when it could not be started), then "exit N\n" or "signal N\n".
#
# The control socket's end (this program's parent has gone or has let it go) ends the program;
# each job is killed when this program ends (parent-death signal) and leads a process group of
# its own, which the parent kills at a job's time limit.
$VERBOSE = nil
require 'socket'
require 'rbconfig'

module VantrelWarm
  PR_SET_PDEATHSIG = 1
  SIGKILL = 9
  SERVER_PID = Process.pid
  GEMS = File.expand_path('..', __dir__)

  # prctl(2) by its system call number where it is known (no library call, so nothing to set up
  # in each job), else through Fiddle.
  PRCTL_NUMBERS = { 'x86_64' => 157, 'aarch64' => 167 }.freeze

  def self.set_parent_death_signal
    number = PRCTL_NUMBERS[RbConfig::CONFIG['host_cpu']]
    return syscall(number, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) if number

    require 'fiddle'
    Fiddle::Function.new(Fiddle.dlopen(nil)['prctl'],
                         [Fiddle::TYPE_INT, Fiddle::TYPE_LONG, Fiddle::TYPE_LONG, Fiddle::TYPE_LONG,
                          Fiddle::TYPE_LONG], Fiddle::TYPE_INT).call(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0)
  end

  # The program and interpreter options this Ruby was started with (what precedes this script
  # on its command line): a job's process title is the command line a Ruby started for it
  # alone would have had, so that it shows as that runner in a process list.
  INTERPRETER = begin
    words = File.binread('/proc/self/cmdline').split("\0")
    words.take_while { |word| File.basename(word) != File.basename(__FILE__) }
  rescue SystemCallError
    []
  end

  # What a Ruby started for the job would tag its arguments and program name with.
  ARGUMENT_ENCODING = Encoding.default_external
  LOCALE_ENCODING = Encoding.find('locale')

  # Everything that a runner loads is loaded here, so that a job defines no constant of its own
  # (a new constant makes every constant cache of the process miss once: in a forked job, a cost
  # paid again for each job). A failed preload is left for the job to meet: its own require
  # then fails as it would have.
  def self.preload(set)
    with_load_path { require_relative '../vantrel_text' }  # as every runner does first
    case set.first
    when 'system'
      %w[json base64 cgi find fileutils date etc psych openssl securerandom i18n liquid haml tilt kramdown
         sass].each { |name| with_load_path { require name } }
      with_load_path(File.join(GEMS, 'custom-liquid-inheritance', 'lib')) { require 'vantrel_liquid' }
      with_load_path { require_relative '../vantrel-haml/entry' }
      with_load_path { require_relative '../vantrel-haml/haml_page' }
      with_load_path { require_relative '../vantrel_sass_cache' }
      with_load_path { require_relative '../vantrel_collections/collection_store' }
      warm_up
    when 'sass'
      gem_path, gem_home = set[1].to_s, set[2].to_s
      ENV['GEM_PATH'] = gem_path
      ENV['GEM_HOME'] = gem_home unless gem_home.empty?
      Gem.clear_paths if defined?(Gem)
      with_load_path { require 'sass' }
      with_load_path { require 'fileutils' }
    end
    GC.start
  end

  # One small piece of work on each runner's road, so that what the libraries set up on first
  # use (lazily loaded parts, filter classes, parsers) is set up once, here, in a folder of its
  # own that is removed again.
  def self.warm_up
    require 'tmpdir'
    Dir.mktmpdir('vantrel-warm') do |folder|
      File.write(File.join(folder, 'page.haml'), "%p= name\n:markdown\n  *a*\n")
      with_load_path do
        VantrelLiquid::Page.new(template_path: folder, root: folder)
                           .render('{% if a %}{{ a | upcase }}{% endif %}{% for i in (1..2) %}{{ i }}{% endfor %}',
                                   'a' => 'x')
      end
      with_load_path { HamlPage.render_file(folder, 'page.haml', HamlPage.locals_of(HamlPage.decode_model('{"name":1}'))) }
      with_load_path do
        Sass::Engine.new(".a { .b { c: d; } }\n", syntax: :scss, style: :nested, load_paths: [folder],
                                                 filesystem_importer: Sass::Importers::Filesystem,
                                                 importer: Sass::Importers::Filesystem.new(folder), cache: false).render
      end
      with_load_path { JSON.generate(JSON.parse('{"a":[1]}')) }
    end
  rescue StandardError
    nil
  end

  # Runs the block with `folders` first on the load path, and takes them off again (what the
  # block adds, the folders of the gems it activates, stays). Load errors are left to the job.
  def self.with_load_path(*folders)
    $LOAD_PATH.unshift(*folders)
    yield
  rescue LoadError, StandardError
    nil
  ensure
    folders.each do |folder|
      at = $LOAD_PATH.index(folder)
      $LOAD_PATH.delete_at(at) if at
    end
  end

  Job = Struct.new(:folder, :environment, :load_path, :script, :arguments)

  def self.parse(bytes)
    fields = bytes.b.split("\0", -1)
    fields.pop if fields.last == ''
    folder = fields.shift.to_s
    environment = {}
    fields.shift.to_i.times do
      name, value = fields.shift.to_s.split('=', 2)
      environment[name] = value.to_s
    end
    load_path = Array.new(fields.shift.to_i) { fields.shift.to_s }
    script = fields.shift.to_s
    Job.new(folder, environment, load_path, script, fields)
  end

  def self.serve(control)
    base_load_path = $LOAD_PATH.dup
    reports = {}  # job process id => the job's socket, until its end is reported
    lock = Mutex.new
    loop do
      message, _, _, *controls = control.recvmsg(16, 0, nil, scm_rights: true)
      break if message.nil? || message.empty?

      streams = controls.flat_map { |c| c.unix_rights || [] }
      if streams.size != 4
        streams.each(&:close)
        next
      end
      input, output, error, report = streams
      begin
        job = parse(report.read)
        others = lock.synchronize { reports.values.dup }
        pid = fork do
          run_job(job, control, others, report, input, output, error, base_load_path)
        end
        Process.setpgid(pid, pid) rescue nil  # as the job does itself: no race with a kill
        lock.synchronize { reports[pid] = report }
        report.write("pid #{pid}\n")
        Thread.new(pid, report) do |job_pid, socket|
          _, status = Process.wait2(job_pid)
          lock.synchronize { reports.delete(job_pid) }
          ending = status.signaled? ? "signal #{status.termsig}" : "exit #{status.exitstatus}"
          begin
            socket.write("#{ending}\n")
          rescue SystemCallError, IOError
            nil
          end
          socket.close
        end
      rescue SystemCallError, IOError => e
        begin
          report.write("error #{e.message}\n") unless pid
        rescue SystemCallError, IOError
          nil
        end
        report.close unless pid
      ensure
        [input, output, error].each { |io| io.close unless io.closed? }
      end
    end
  end

  def self.run_job(job, control, others, report, input, output, error, base_load_path)
    begin
      set_parent_death_signal
      exit!(127) if Process.ppid != SERVER_PID
      Process.setpgid(0, 0)
      control.close
      report.close
      others.each { |io| io.close rescue nil }
      $stdin.reopen(input)
      $stdout.reopen(output)
      $stderr.reopen(error)
      [input, output, error].each(&:close)
      $stdout.set_encoding(Encoding::UTF_8)  # as vantrel_text.rb sets them when it loads
      $stderr.set_encoding(Encoding::UTF_8)
      Dir.chdir(job.folder) unless job.folder.empty?
      # Only what differs: replacing the whole environment costs more than the render.
      current = ENV.to_h
      (current.keys - job.environment.keys).each { |name| ENV.delete(name) }
      job.environment.each { |name, value| ENV[name] = value unless current[name] == value }
      $LOAD_PATH.replace(job.load_path.map { |folder| File.expand_path(folder) } + base_load_path)
      ARGV.replace(job.arguments.map { |argument| argument.force_encoding(ARGUMENT_ENCODING) })
      $0 = job.script.dup.force_encoding(LOCALE_ENCODING)
      Process.setproctitle((INTERPRETER + job.load_path.flat_map { |folder| ['-I', folder] } + [job.script] +
                            job.arguments).map(&:b).join(' '.b))
      $VERBOSE = false
      # Registered first, so run last: after the runner's own exit handlers, the job leaves
      # as a Ruby would (an uncaught error printed, its exit status) but without the interpreter's
      # teardown, which would walk (and copy) the whole inherited heap. Our runners close every
      # file they write; the standard streams are flushed here.
      at_exit { finish($!) }
    rescue Exception
      exit!(127)
    end
    load job.script
  end

  def self.finish(error)
    status = 0
    case error
    when nil then nil
    when SystemExit then status = error.status
    when SignalException
      $stdout.flush rescue nil
      $stderr.flush rescue nil
      trap(error.signo, 'DEFAULT')
      Process.kill(error.signo, Process.pid)
    else
      $stderr.write(error.full_message(highlight: false)) rescue nil
      status = 1
    end
    $stdout.flush rescue nil
    $stderr.flush rescue nil
    exit!(status)
  end
end

control = Socket.for_fd(3)
VantrelWarm.preload(ARGV)
control.sendmsg('ready')
VantrelWarm.serve(control)
