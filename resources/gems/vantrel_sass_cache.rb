# The Sass cache of a project folder (".sass-cache"), trusted only for entries that this user's
# runners wrote. Sass keeps its parse trees there as Marshal data, and loading Marshal data can
# run code, so a cache folder that came with a project, or that someone else changed, must never
# be loaded. Every entry carries an HMAC-SHA256 of its lines, made with a key kept in the user's
# own application folder (mode 0600); an entry without a valid one counts as a miss and is
# written anew. Sass's own entries, which have no such line, are misses too.
require 'openssl'
require 'securerandom'
require 'fileutils'

module VantrelSassCache
  KEY_FILE = 'sass-cache.key'.freeze

  module_function

  # "Vantrel/Vantrel" in $XDG_DATA_HOME, or in ~/.local/share when that is unset or not absolute:
  # the application's own folder.
  def support_folder
    data = ENV['XDG_DATA_HOME'].to_s
    data = File.join(home, '.local', 'share') unless data.start_with?('/')
    File.join(data, 'Vantrel', 'Vantrel')
  end

  def home
    home = ENV['HOME'].to_s
    return home if home.start_with?('/')

    require 'etc'
    Etc.getpwuid.dir
  end

  # The key's bytes, made on first use; nil when it can be neither read nor made (the caller then
  # works without a cache).
  def key
    folder = support_folder
    path = File.join(folder, KEY_FILE)
    2.times do
      begin
        text = File.binread(path).strip
        return text =~ /\A\h{64}\z/ ? [text].pack('H*') : nil
      rescue Errno::ENOENT
        begin
          FileUtils.mkdir_p(folder, mode: 0o700)
          File.open(path, File::WRONLY | File::CREAT | File::EXCL, 0o600) { |f| f.write(SecureRandom.hex(32) + "\n") }
        rescue Errno::EEXIST
          # Another runner made it first: read theirs.
        end
      end
    end
    nil
  rescue SystemCallError, IOError
    nil
  end

  # The cache store for `location` (".sass-cache" of a project), behind an in-memory store so that
  # one run reads each entry once; nil without a key.
  def store(location)
    secret = key
    return nil unless secret

    Sass::CacheStores::Chain.new(Sass::CacheStores::Memory.new, Store.new(location, secret))
  end

  def same?(a, b)
    return false unless a.bytesize == b.bytesize

    a.bytes.zip(b.bytes).reduce(0) { |diff, (x, y)| diff | (x ^ y) }.zero?
  end

  # Sass's file store with one more line in every entry: the HMAC of version, digest and contents.
  class Store < Sass::CacheStores::Filesystem
    def initialize(location, secret)
      super(location)
      @secret = secret
    end

    def _store(key, version, sha, contents)
      contents = contents.b
      super(key, version, sha, mac(version, sha, contents) + "\n" + contents)
    end

    def _retrieve(key, version, sha)
      signed = super
      return nil unless signed.is_a?(String)

      signed = signed.b
      line_end = signed.index("\n")
      return nil unless line_end

      contents = signed[(line_end + 1)..-1]
      VantrelSassCache.same?(signed[0, line_end], mac(version, sha, contents)) ? contents : nil
    end

    private

    def mac(version, sha, contents)
      OpenSSL::HMAC.hexdigest('SHA256', @secret, "#{version}\n#{sha}\n".b + contents)
    end
  end
end
