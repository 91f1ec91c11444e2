// The page runs only inside the program's web view: no server rendering, and
// the single route is served through the index.html fallback.
export const ssr = false;
export const prerender = false;
