# The warm Ruby: loads the libraries that the runners use once, then runs each job in a process
# forked from this one, so that a job costs a fork instead of a Ruby start. A job sees what a Ruby
# started for it alone would see: its own standard streams, working folder, environment, load
# path, program name and arguments; then the runner script runs as the main program (compiled
# here once while the file is unchanged). Whatever a job changes dies with its process; the one
# exception is a Liquid page's render, which runs no Ruby of the project and whose process may take
# the next render too (see `Worker`). A job's process is forked before its job comes (a spare), and
# while jobs that end their processes overlap, helper processes forked from this one serve
# alongside it (see below).
#
# Arguments: the preload set, "system" (JSON, Liquid, Haml, Tilt, kramdown, Sass and the runners'
# libraries), "sass GEM_PATH GEM_HOME" (Sass from that gem path, set up as sass_runner.rb does)
# or "none".
#
# Descriptor 3 is the control socket (sequenced packets). This program writes "ready" on it once
# the preload is done. Each message it reads carries four descriptors: the job's standard input,
# output and error, and the job's own stream socket; its byte is "n" for a job that runs in a
# process forked for it alone, "j" for one that may take the process of an earlier job (a Liquid
# page's render: a process that has rendered one). The request arrives on the job's socket up to
# its end: fields that each end in NUL, namely the working folder ("" keeps ours), the count of
# environment lines and the lines, the count of load-path folders and the folders, then the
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

  # What a Ruby started for the job would tag its arguments (UTF-8: vantrel_text.rb, which every
  # runner loads first, takes them so whatever the locale) and program name with.
  ARGUMENT_ENCODING = Encoding::UTF_8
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
  # no fork, and this program's turn per job is a hand-over. The process reads the job's request
  # itself. A Liquid page's render runs no code of the project (Liquid is a template language
  # without Ruby in it), so the process that rendered one waits for the next job (see
  # `reusable?`): it then says "d" on its socket instead of ending, and this program reports the
  # job's exit. Such a process is given only a job whose message allows it ("j"); every other
  # job (a Sass, Haml or other runner's) goes to a spare, forked from this program. Every job but
  # a render ends its process, as does a render that took long, the thousandth render, or 30
  # seconds without a job.
  #
  # This program serves from one loop: the control socket, and the sockets of the workers that
  # have a job in hand or wait for one. A worker's socket ends when its process ends, or when its
  # job is one that ends the process (the job's end is then waited for on a thread of its own).
  Worker = Struct.new(:pid, :channel, :report)

  # While jobs that end their processes overlap, this program forks helpers (up to HELPERS) that
  # serve the same control socket alongside it, each with spares of its own, so that the forks
  # for the jobs happen side by side. A helper lives in this program's process group, dies with it
  # (parent-death signal), and ends once it has had no job for HELPER_IDLE seconds.
  HELPERS = [[Etc.nprocessors / 2, 1].max, 3].min
  HELPER_IDLE = 10

  # workers: by socket, every worker but the spare; idle: those that wait for a job (the last
  # one to finish at the end); ended: whether the last job to finish ended its process.
  Serving = Struct.new(:control, :base_load_path, :helper, :helpers, :environment, :workers, :idle, :ended,
                       :liquid_load_path, :lock)

  def self.serve(control)
    base = $LOAD_PATH.dup
    # The load path of the most frequent job, a Liquid page's, set here with what Ruby derives
    # from it (the folders resolved), so that such a job finds it in place.
    $LOAD_PATH.unshift(File.join(SCRIPTS, 'custom-liquid-inheritance', 'lib'))
    $LOAD_PATH.resolve_feature_path('json') rescue nil
    serving(serving_state(control, base, false, environment_lines))
  end

  def self.serving_state(control, base, helper, environment)
    Serving.new(control, base, helper, [], environment, {}, [], false,
                [File.join(SCRIPTS, 'custom-liquid-inheritance', 'lib')] + base, Mutex.new)
  end

  def self.serving(s)
    spare = nil
    loop do
      spare ||= fork_spare(s)
      ready, = IO.select([s.control] + s.workers.keys, nil, nil, s.helper ? HELPER_IDLE : nil)
      unless ready
        break if busy(s).zero?  # a helper without work

        next
      end
      ready.each { |io| worker_said(s, s.workers[io]) unless io.equal?(s.control) }
      next unless ready.include?(s.control)

      got = s.control.recvmsg_nonblock(16, 0, nil, scm_rights: true, exception: false)
      next if got == :wait_readable  # another serving process took it

      message, _, _, *controls = got
      break if message.nil? || message.empty?

      spare = take(s, message, controls, spare)
      fork_helper(s, spare) if !s.helper && s.ended && busy(s) > 1 && s.lock.synchronize { s.helpers.size } < HELPERS
    end
    # The spare and the idle workers end at their sockets' end.
    ([spare&.channel] + s.idle.map(&:channel)).compact.each { |io| io.close rescue nil }
  end

  def self.busy(s)
    s.workers.count { |_, worker| worker.report }
  end

  # A job's message: its descriptors go to an idle worker when the message allows one, else to the
  # spare; one that has gone (ended, or killed from outside) is let go and the next is tried, with
  # one new spare at most. The spare left.
  def self.take(s, message, controls, spare)
    streams = controls.flat_map { |c| c.unix_rights || [] }
    if streams.size != 4
      streams.each(&:close)
      return spare
    end
    input, output, error, report = streams
    pid = nil
    begin
      forks = 0
      until pid
        worker = message == 'j' ? s.idle.pop : nil
        unless worker
          break if forks == 2

          spare ||= fork_spare(s)
          forks += 1
          worker, spare = spare, nil
          next unless worker
        end
        pid = worker.pid if hand(s, worker, streams, report)
      end
      raise Errno::ECHILD, 'no process for the job' unless pid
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
    spare
  end

  # Gives the worker its job's descriptors and reports the job's process; false when the worker
  # is not there to take them (one killed just now may still have had its socket open: the
  # descriptors then die with it).
  def self.hand(s, worker, streams, report)
    taken = begin
      worker.channel.sendmsg('j', 0, nil, Socket::AncillaryData.unix_rights(*streams))
      worker.channel.recv(1) == 'k'
    rescue SystemCallError, IOError
      false
    end
    unless taken
      gone(s, worker)
      return false
    end
    worker.report = report
    s.workers[worker.channel] = worker
    begin
      report.write("pid #{worker.pid}\n")
    rescue SystemCallError, IOError
      nil  # the application has gone: the job runs to its end, and its report is dropped then
    end
    true
  end

  # What a worker's socket says: "d", its job is done (exit 0) and it waits for the next; its end,
  # the process ends or has (its job, if any, gets the process's exit or signal).
  def self.worker_said(s, worker)
    return unless worker

    said = begin
      worker.channel.recv_nonblock(1, exception: false)
    rescue SystemCallError, IOError
      ''
    end
    return if said == :wait_readable

    if said == 'd'
      tell(worker.report, 'exit 0')
      worker.report = nil
      s.ended = false
      s.idle << worker
      return
    end
    report = worker.report
    gone(s, worker)
    return unless report

    s.ended = true
    Thread.new do
      _, status = Process.wait2(worker.pid)
      tell(report, status.signaled? ? "signal #{status.termsig}" : "exit #{status.exitstatus}")
    end
  end

  # A worker that has gone, or is going, out of this program's view; reaped when it has no job
  # in hand (else its job's thread reaps it).
  def self.gone(s, worker)
    s.workers.delete(worker.channel)
    s.idle.delete(worker)
    worker.channel.close unless worker.channel.closed?
    Process.detach(worker.pid) unless worker.report
  end

  def self.tell(report, ending)
    return unless report

    begin
      report.write("#{ending}\n")
    rescue SystemCallError, IOError
      nil
    end
    report.close
  end

  def self.fork_helper(s, spare)
    others = [spare&.channel].compact + s.workers.values.flat_map { |worker| [worker.channel, worker.report].compact }
    parent = Process.pid
    pid = fork do
      begin
        set_parent_death_signal
        exit!(0) if Process.ppid != parent
        others.each { |io| io.close rescue nil }
        serving(serving_state(s.control, s.base_load_path, true, s.environment))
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
    others = [s.control, ours] + s.workers.values.flat_map { |worker| [worker.channel, worker.report].compact }
    parent = Process.pid
    pid = fork { run_jobs(theirs, others, s, parent) }
    theirs.close
    Process.setpgid(pid, pid) rescue nil  # as the job does itself: no race with a kill
    Worker.new(pid, ours, nil)
  rescue SystemCallError, IOError
    [ours, theirs].each { |io| io&.close unless io&.closed? }
    nil
  end

  WORKER_IDLE = 30     # seconds without a job after which a worker that has rendered ends
  WORKER_JOBS = 1000   # renders after which it ends
  WORKER_SLOW = 0.5    # seconds: a render that took longer ends its worker (see below)

  # The worker's side: its jobs, one at a time, until one is not reusable.
  def self.run_jobs(channel, others, serving, parent)
    begin
      set_parent_death_signal
      exit!(127) if Process.ppid != parent
      Process.setpgid(0, 0)
      others.each { |io| io.close rescue nil }
      # Registered first, so run last: after the runner's own exit handlers, the job leaves
      # as a Ruby would (an uncaught error printed, its exit status) but without the interpreter's
      # teardown, which would walk (and copy) the whole inherited heap. Our runners close every
      # file they write; the standard streams are flushed here.
      at_exit { finish($!) }
      home = Dir.pwd
    rescue Exception
      exit!(127)
    end
    done = 0
    loop do
      exit!(0) if done.positive? && !IO.select([channel], nil, nil, WORKER_IDLE)
      begin
        job = take_job(channel, serving, home)
        script = compiled(job.script)
      rescue Exception
        exit!(127)
      end
      unless script && reusable?(job, serving)
        channel.close
        script ? script.eval : load(job.script)
        exit  # through finish, as at the script's end
      end
      started = Process.clock_gettime(Process::CLOCK_MONOTONIC)
      begin
        script.eval
      rescue Exception => e
        finish(e)
      end
      done += 1
      took = Process.clock_gettime(Process::CLOCK_MONOTONIC) - started
      # A job past the limit that the application set for it is killed by its process group,
      # which is this process: one that took long is not given the next job, which that kill
      # could then meet.
      finish(nil) if done >= WORKER_JOBS || took >= WORKER_SLOW
      release_streams
      channel.send('d', 0)
    end
  end

  # The next job from the worker's socket, its process set up as a Ruby started for it alone
  # would be: its streams, folder, environment, load path, arguments and program name.
  def self.take_job(channel, serving, home)
    _, _, _, *controls = channel.recvmsg(1, 0, nil, scm_rights: true)
    streams = controls.flat_map { |c| c.unix_rights || [] }
    exit!(0) if streams.size != 4  # the server has gone, or let this worker go
    channel.send('k', 0)
    input, output, error, report = streams
    job = parse(report.read)
    report.close
    $stdin.reopen(input)
    $stdout.reopen(output)
    $stderr.reopen(error)
    [input, output, error].each(&:close)
    $stdout.set_encoding(Encoding::UTF_8)  # as vantrel_text.rb sets them when it loads
    $stderr.set_encoding(Encoding::UTF_8)
    Dir.chdir(job.folder.empty? ? home : job.folder)
    apply_environment(job.environment, serving.environment)
    load_path = job.load_path.map { |folder| File.expand_path(folder) } + serving.base_load_path
    $LOAD_PATH.replace(load_path) unless $LOAD_PATH == load_path
    ARGV.replace(job.arguments.map { |argument| argument.force_encoding(ARGUMENT_ENCODING) })
    $0 = job.script.dup.force_encoding(LOCALE_ENCODING)
    Process.setproctitle((INTERPRETER + job.load_path.flat_map { |folder| ['-I', folder] } + [job.script] +
                          job.arguments).map(&:b).join(' '.b))
    $VERBOSE = false
    # What a render keeps between its steps starts empty, as in a process of its own.
    VantrelLiquid.instance_variable_set(:@project_files, {}) if defined?(VantrelLiquid)
    job
  end

  LIQUID_RUNNER = File.join(SCRIPTS, 'liquid_runner.rb')

  # A Liquid page's render in this program's own environment and load path: what it may change
  # (its streams, folder, arguments, program name, the render's file list) is set again for each
  # job.
  def self.reusable?(job, serving)
    job.script == LIQUID_RUNNER && job.environment == serving.environment && $LOAD_PATH == serving.liquid_load_path
  end

  # The job's streams are let go (the application reads their ends), so that the next job's
  # take their place.
  def self.release_streams
    $stdout.flush
    $stderr.flush
    @null ||= [File.open(File::NULL, 'r'), File.open(File::NULL, 'w')]
    $stdin.reopen(@null[0])
    $stdout.reopen(@null[1])
    $stderr.reopen(@null[1])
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
