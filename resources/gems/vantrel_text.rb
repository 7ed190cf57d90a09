# Text helpers shared by the runner scripts: input files are read as UTF-8, whatever the locale
# says, each byte that is not part of a UTF-8 sequence as ISO Latin 1; messages leave as one
# UTF-8 line. The arguments (names from the application, which sends UTF-8) are taken as UTF-8
# too, as are the names read from folders: a Ruby started under a locale that is not UTF-8 would
# tag them as binary and fail where they meet UTF-8 text. Their bytes stay as they are.
Encoding.default_external = Encoding::UTF_8
ARGV.map! { |argument| argument.dup.force_encoding(Encoding::UTF_8) }
$stdout.set_encoding(Encoding::UTF_8)
$stderr.set_encoding(Encoding::UTF_8)

module VantrelText
  module_function

  def decode(bytes)
    text = bytes.dup.force_encoding(Encoding::UTF_8)
    unless text.valid_encoding?
      # Well-formed sequences stay as they are; only the stray bytes change, each to its Latin 1
      # character (as the application reads the same file).
      text = text.scrub { |stray| stray.force_encoding(Encoding::ISO_8859_1).encode(Encoding::UTF_8) }
    end
    text.delete_prefix("\uFEFF")
  end

  def read(path)
    decode(File.binread(path))
  end

  def one_line(message)
    message.to_s.dup.force_encoding(Encoding::UTF_8).scrub("\uFFFD").gsub(/\s*\r?\n\s*/, ' ').strip
  end

  # Replaces the file at `path` with `text` in one step: the bytes go to a new file beside it,
  # which is then renamed over the old one, so a reader sees the old file or the new, never a
  # part. The new file gets the permissions a newly created file would get.
  def write_atomically(path, text)
    temporary = File.join(File.dirname(path), ".#{File.basename(path)}.#{Process.pid}.#{rand(1 << 32).to_s(16)}.tmp")
    File.open(temporary, File::WRONLY | File::CREAT | File::EXCL | File::BINARY, 0o666) do |f|
      f.write(text)
      f.flush
      f.fsync
    end
    File.rename(temporary, path)
    temporary = nil
  ensure
    File.unlink(temporary) if temporary && File.exist?(temporary)
  end

  # Writes an error as one line on standard error.
  def fail(message)
    $stderr.write(one_line(message) + "\n")
  end

  # A runner's whole body. Whatever it raises (load errors and exits included) leaves as one line
  # on standard error, "<class>: <message>", and the runner ends normally; exceptions whose
  # class names start with one of `own` are the user's errors and show their message alone.
  def run(own: [])
    yield
  rescue Exception => e
    mine = !own.empty? && e.class.name.to_s.start_with?(*own)
    VantrelText.fail(mine ? e.message : "#{e.class}: #{e.message}")
  end
end
