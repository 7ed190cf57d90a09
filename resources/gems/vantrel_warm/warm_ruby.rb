# The warm Ruby: loads the libraries that the runners use once, then runs each job in a process of
# its own, forked from this one, so that a job costs a fork instead of a Ruby start. A job sees
# what a Ruby started for it alone would see: its own standard streams, working folder,
# environment, load path, program name and arguments; then the runner script runs as the main
# program (compiled here once while the file is unchanged). Whatever a job changes dies with its
# process. A job's process is forked before its job comes (a spare), and while jobs overlap,
# helper processes forked from this one serve alongside it (see below).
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
# each job and each helper is killed when the process that forked it ends (parent-death signal);
# a job leads a process group of its own, which the parent kills at a job's time limit; helpers
# stay in this program's group.
$VERBOSE = nil
require 'socket'
require 'rbconfig'
require 'etc'

module VantrelWarm
  PR_SET_PDEATHSIG = 1
  SIGKILL = 9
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
    compile_runners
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
    compact
    take_free_memory
  end

  # Live objects moved together, so that the free slots that a job's objects take lie together
  # too: fewer pages to copy (see take_free_memory).
  def self.compact
    GC.compact
  rescue NotImplementedError, StandardError
    nil
  end

  # A job's process shares this program's memory until it writes to it, and each page it writes
  # is then copied, one page fault each: a cost of its own on some machines. What the job's
  # allocations take should therefore be fresh memory in one piece, not the free blocks spread
  # over this program's heap (left by the preload). So the C heap's free blocks are taken here and
  # kept (they are resident already), and what jobs allocate comes from the heap's end. Skipped
  # where the C library lacks what this needs.
  def self.take_free_memory
    require 'fiddle'
    library = Fiddle.dlopen(nil)
    allocate = Fiddle::Function.new(library['malloc'], [Fiddle::TYPE_SIZE_T], Fiddle::TYPE_VOIDP)
    release = Fiddle::Function.new(library['free'], [Fiddle::TYPE_VOIDP], Fiddle::TYPE_VOID)
    # mallinfo2 returns ten size_t by value: through a hidden pointer to them.
    info = Fiddle::Function.new(library['mallinfo2'], [Fiddle::TYPE_VOIDP], Fiddle::TYPE_VOID)
    buffer = Fiddle::Pointer.malloc(80, Fiddle::RUBY_FREE)
    top = lambda do  # the free block at the heap's end ("keepcost")
      info.call(buffer)
      buffer[72, 8].unpack1('Q')
    end
    # Largest first, so that big free blocks go in few calls; a size that the heap's end had to
    # serve is done (that block is given back when it is beyond the small-block caches).
    [[65_536, true], [16_384, true], [4096, true], [2048, true], [512, false], [128, false], [24, false]].each do |size, back|
      100_000.times do
        before = top.call
        block = allocate.call(size)
        break if block.null?
        next unless top.call < before

        release.call(block) if back
        break
      end
    end
  rescue StandardError, Fiddle::DLError
    nil
  end

  # The runner scripts, compiled here once: a job runs its script from here while the file is the
  # one compiled (same file, size and time), and loads the file otherwise. A script whose
  # compilation says anything (a warning) is left to be loaded, so that the job says it.
  RUNNERS = %w[liquid_runner.rb json_runner.rb sass_runner.rb vantrel-haml.rb vantrel-haml/render.rb
               vantrel_collections/collections_runner.rb vantrel_globbing/vantrel-globbing.rb].freeze
  # The runners' folder as the application names it: by the path this program was started by.
  SCRIPTS = File.dirname(File.dirname(File.expand_path(__FILE__)))
  COMPILED = {}  # script path, as jobs name it => [its identity, its instruction sequence]

  def self.identity(path)
    info = File.stat(path)
    [info.dev, info.ino, info.size, info.mtime.to_i, info.mtime.nsec]
  rescue SystemCallError
    nil
  end

  def self.compile_runners
    require 'stringio'
    RUNNERS.each do |name|
      path = File.join(SCRIPTS, name)
      before = identity(path)
      next unless before

      said = StringIO.new
      kept = $stderr
      verbose = $VERBOSE
      begin
        $stderr = said
        $VERBOSE = false
        sequence = RubyVM::InstructionSequence.compile_file(path)
      rescue ScriptError, StandardError
        sequence = nil
      ensure
        $stderr = kept
        $VERBOSE = verbose
      end
      COMPILED[path] = [before, sequence] if sequence && said.string.empty? && identity(path) == before
    end
  end

  # The compiled script at `path` while the file is unchanged.
  def self.compiled(path)
    identity_and_sequence = COMPILED[path]
    identity_and_sequence[1] if identity_and_sequence && identity(path) == identity_and_sequence[0]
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
      rehearse_liquid(folder)
    end
  rescue StandardError
    nil
  end

  # The Liquid runner itself, run here as a job runs it (its request read, its script run on a
  # page with a layout and a model, in the folder given), its output dropped: what a job runs
  # has then run once before the job's process is forked, and that process copies fewer pages
  # (see take_free_memory).
  def self.rehearse_liquid(folder)
    script_path = File.join(SCRIPTS, 'liquid_runner.rb')
    script = compiled(script_path)
    return unless script

    Dir.mkdir(File.join(folder, 'layouts'))
    File.write(File.join(folder, 'layouts', 'main.liquid'), "<p>{% block content %}-{% endblock %}</p>\n")
    page = File.join(folder, 'page.liquid')
    model = File.join(folder, 'model.json')
    File.write(page, '{% layout "main" %}{% block content %}{{ model.a | upcase }}|{{ global.b[0].c }}{% endblock %}')
    File.write(model, '{"model":{"a":"x"},"global":{"b":[{"c":1}]}}')
    job = parse(["#{folder}\0", "1\0", "A=b\0", "1\0", "#{File.join(SCRIPTS, 'custom-liquid-inheritance', 'lib')}\0", "#{script_path}\0",
                 [page, model, folder, folder, '', 'false', 'ignores'].map { |word| "#{word}\0" }.join].join)
    arguments = ARGV.dup
    output = $stdout
    errors = $stderr
    begin
      ARGV.replace(job.arguments)
      $stdout = StringIO.new
      $stderr = StringIO.new
      with_load_path(*job.load_path) { script.eval }
      $stdout.string
    rescue SystemExit
      nil
    ensure
      $stdout = output
      $stderr = errors
      ARGV.replace(arguments)
    end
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

  Job = Struct.new(:folder, :environment, :load_path, :script, :arguments)  # environment: its lines

  def self.parse(bytes)
    fields = bytes.b.split("\0", -1)
    fields.pop if fields.last == ''
    folder = fields.shift.to_s
    environment = Array.new(fields.shift.to_i) { fields.shift.to_s }
    load_path = Array.new(fields.shift.to_i) { fields.shift.to_s }
    script = fields.shift.to_s
    Job.new(folder, environment, load_path, script, fields)
  end

  # This program's environment as a request gives it: a job whose request gives the same lines
  # needs no change (most do; and a hash of names interns each name, which costs pages).
  def self.environment_lines
    ENV.map { |name, value| "#{name}=#{value}".b }
  end

  # Only what differs: replacing the whole environment costs more than the render.
  def self.apply_environment(lines, ours)
    return if lines == ours

    wanted = {}
    lines.each do |line|
      name, value = line.split('=', 2)
      wanted[name] = value.to_s
    end
    current = ENV.to_h
    (current.keys - wanted.keys).each { |name| ENV.delete(name) }
    wanted.each { |name, value| ENV[name] = value unless current[name] == value }
  end

  # A job's process is forked ahead of its job (a spare, forked from this program as it is between
  # jobs) and waits on a socket of its own for the job's four descriptors: a job then waits for
  # no fork, and this program's turn per job is a hand-over. The spare reads the job's request
  # itself.
  Spare = Struct.new(:pid, :channel)

  # While jobs overlap, this program forks helpers (up to HELPERS) that serve the same control
  # socket alongside it, each with spares of its own, so that the forks for the jobs happen side by
  # side. A helper lives in this program's process group, dies with it (parent-death signal), and
  # ends once it has had no job for HELPER_IDLE seconds.
  HELPERS = [[Etc.nprocessors / 2, 1].max, 3].min
  HELPER_IDLE = 10

  Serving = Struct.new(:control, :base_load_path, :reports, :lock, :helper, :helpers, :environment)

  def self.serve(control)
    base = $LOAD_PATH.dup
    # The load path of the most frequent job, a Liquid page's, set here with what Ruby derives
    # from it (the folders resolved), so that such a job finds it in place.
    $LOAD_PATH.unshift(File.join(SCRIPTS, 'custom-liquid-inheritance', 'lib'))
    $LOAD_PATH.resolve_feature_path('json') rescue nil
    serving(Serving.new(control, base, {}, Mutex.new, false, [], environment_lines))
  end

  def self.serving(s)
    spare = nil
    loop do
      spare ||= fork_spare(s)
      message, controls = next_message(s)
      break unless message

      streams = controls.flat_map { |c| c.unix_rights || [] }
      if streams.size != 4
        streams.each(&:close)
        next
      end
      input, output, error, report = streams
      pid = nil
      begin
        # A spare that has gone (killed from outside) is reaped and replaced, once.
        2.times do
          spare ||= fork_spare(s)
          taken, spare = spare, nil
          if hand(taken, streams)
            pid = taken.pid
            break
          end
          Process.detach(taken.pid) if taken
        end
        raise Errno::ECHILD, 'no process for the job' unless pid

        s.lock.synchronize { s.reports[pid] = report }
        report.write("pid #{pid}\n")
        Thread.new(pid, report) do |job_pid, socket|
          _, status = Process.wait2(job_pid)
          s.lock.synchronize { s.reports.delete(job_pid) }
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
      fork_helper(s, spare) if !s.helper && s.lock.synchronize { s.reports.size > 1 && s.helpers.size < HELPERS }
    end
    spare&.channel&.close  # the spare ends at its socket's end
  end

  # The next job message and its control parts; nothing at the control socket's end, or when a
  # helper has been idle long enough.
  def self.next_message(s)
    loop do
      if s.helper
        unless IO.select([s.control], nil, nil, HELPER_IDLE)
          return nil if s.lock.synchronize { s.reports.empty? }

          next
        end
        got = s.control.recvmsg_nonblock(16, 0, nil, scm_rights: true, exception: false)
        next if got == :wait_readable  # another serving process took it
      else
        got = s.control.recvmsg(16, 0, nil, scm_rights: true)
      end
      message, _, _, *controls = got
      return nil if message.nil? || message.empty?

      return [message, controls]
    end
  end

  def self.fork_helper(s, spare)
    others = s.lock.synchronize { s.reports.values.dup }
    others << spare.channel if spare
    parent = Process.pid
    pid = fork do
      begin
        set_parent_death_signal
        exit!(0) if Process.ppid != parent
        others.each { |io| io.close rescue nil }
        serving(Serving.new(s.control, s.base_load_path, {}, Mutex.new, true, [], s.environment))
      rescue Exception
        nil
      end
      exit!(0)
    end
    s.lock.synchronize { s.helpers << pid }
    Thread.new do
      Process.wait(pid)
      s.lock.synchronize { s.helpers.delete(pid) }
    end
  rescue SystemCallError, IOError
    nil
  end

  # A spare: a process forked now that leads a process group of its own and waits for its job.
  # Nothing when the fork fails (the job then meets the error).
  def self.fork_spare(s)
    ours, theirs = UNIXSocket.pair(:SEQPACKET)
    others = [s.control, ours] + s.lock.synchronize { s.reports.values.dup }
    parent = Process.pid
    pid = fork { run_job(theirs, others, s, parent) }
    theirs.close
    Process.setpgid(pid, pid) rescue nil  # as the job does itself: no race with a kill
    Spare.new(pid, ours)
  rescue SystemCallError, IOError
    [ours, theirs].each { |io| io&.close unless io&.closed? }
    nil
  end

  # Gives the spare its job's descriptors; false when the spare is not there to take them.
  def self.hand(spare, streams)
    return false unless spare

    spare.channel.sendmsg('j', 0, nil, Socket::AncillaryData.unix_rights(*streams))
    # Taken only once the spare says so: one killed just now may still have had its socket open
    # (the descriptors then die with it, and the job goes to the next spare).
    spare.channel.recv(1) == 'k'
  rescue SystemCallError, IOError
    false
  ensure
    spare&.channel&.close
  end

  def self.run_job(channel, others, serving, parent)
    begin
      set_parent_death_signal
      exit!(127) if Process.ppid != parent
      Process.setpgid(0, 0)
      others.each { |io| io.close rescue nil }
      _, _, _, *controls = channel.recvmsg(1, 0, nil, scm_rights: true)
      streams = controls.flat_map { |c| c.unix_rights || [] }
      exit!(0) if streams.size != 4  # the server has gone, or let this spare go
      channel.send('k', 0)
      channel.close
      input, output, error, report = streams
      job = parse(report.read)
      report.close
      $stdin.reopen(input)
      $stdout.reopen(output)
      $stderr.reopen(error)
      [input, output, error].each(&:close)
      $stdout.set_encoding(Encoding::UTF_8)  # as vantrel_text.rb sets them when it loads
      $stderr.set_encoding(Encoding::UTF_8)
      Dir.chdir(job.folder) unless job.folder.empty?
      apply_environment(job.environment, serving.environment)
      load_path = job.load_path.map { |folder| File.expand_path(folder) } + serving.base_load_path
      $LOAD_PATH.replace(load_path) unless $LOAD_PATH == load_path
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
      script = compiled(job.script)
    rescue Exception
      exit!(127)
    end
    script ? script.eval : load(job.script)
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
