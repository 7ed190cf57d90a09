# Sass tells a map's keys apart with `eql?`, and a number's compares its value with the other
# key's value whatever that key is: a string key's text then meets a number, a TypeError
# ("String can't be coerced into Integer") on a valid source. It is met only when the two keys
# share a hash slot, which depends on the process's hash seed: a small map (Bootstrap's
# `(n1: -1, 0: 0, ...)`) fails in some Rubies and not in others, and in every job forked from a
# warm Ruby whose seed makes it fail. A number is the same key as another number only.
# Required once Sass is loaded.
if defined?(Sass::Script::Value::Number)
  Sass::Script::Value::Number.prepend(Module.new do
    def eql?(other)
      other.is_a?(Sass::Script::Value::Number) && super
    end
  end)
end
