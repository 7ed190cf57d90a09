// The SVG optimiser's settings: lossless clean-ups only. The default preset rewrites sources in
// place in ways that break hand-made files (it empties <symbol> sprites inside hidden roots and
// drops ids that stylesheets and scripts refer to), so only these plugins run.
export default {
  multipass: false,
  plugins: [
    'removeDoctype',
    'removeXMLProcInst',
    'removeComments',
    'removeMetadata',
    'removeEditorsNSData',
    'cleanupAttrs',
    'removeEmptyAttrs',
    'removeUnusedNS',
    'convertColors',
    'minifyStyles',
  ],
};
