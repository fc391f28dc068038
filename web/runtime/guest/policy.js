// @ts-check
// The one security policy of every plugin document: the loader document, the
// init message and every page the loader writes. Scripts, styles and media only
// from inline, blob: and data: sources; no connection, frame, worker or form.

export const policy = "default-src 'none'; script-src 'unsafe-inline' blob: data:; style-src 'unsafe-inline' blob: data:; img-src data: blob:; media-src data: blob:; font-src data: blob:; connect-src data: blob:; frame-src 'none'; object-src 'none'; worker-src 'none'; base-uri 'none'; form-action 'none'";

// A second policy of the loader document, which every nested document inherits:
// script may hand the browser markup and script only through the default
// policy the guard makes first, so every frame text and every javascript:
// address passes it; no other policy may be made.
export const sinkPolicy = "require-trusted-types-for 'script'; trusted-types default";
