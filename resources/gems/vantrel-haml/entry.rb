# What the two Haml entry scripts share: render one view with a model and write the page on
# standard output, or one line on standard error. The caller's block names the template folder,
# the view and the model text (see HamlPage.decode_model); it runs after the Haml libraries load.
require_relative '../vantrel_text'

module HamlEntry
  def self.render
    VantrelText.run(own: ['HamlPage::']) do
      require_relative 'haml_page'

      folder, view, model_text = yield
      model = HamlPage.decode_model(model_text)
      $stdout.write(HamlPage.render_file(folder, view, HamlPage.locals_of(model)))
    end
  end
end
