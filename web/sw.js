// The site's service worker: it keeps every file of the site, so the tool
// works offline after the first visit, and serves them with the headers that
// isolate the page (its threads share memory only under them), so the site
// runs from any plain static file server. scripts/build-web.sh fills in the
// version and the file list.
const kVersion = "@VERSION@";
const kFiles = @FILES@;
const kCache = `kolva-${kVersion}`;

self.addEventListener("install", (event) => {
  event.waitUntil(
    caches
      .open(kCache)
      .then((cache) => cache.addAll(kFiles.map((f) => new Request(f, { cache: "reload" }))))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((keys) => Promise.all(keys.filter((k) => k.startsWith("kolva-") && k !== kCache).map((k) => caches.delete(k))))
      .then(() => self.clients.claim()),
  );
});

const kTypes = { wasm: "application/wasm", js: "text/javascript", webmanifest: "application/manifest+json" };

// The same body with the isolating headers, and the right type for the
// program, whatever the server said.
function isolated(response, url) {
  if (!response || response.type === "opaque" || response.status === 0) return response;
  const headers = new Headers(response.headers);
  headers.set("Cross-Origin-Opener-Policy", "same-origin");
  headers.set("Cross-Origin-Embedder-Policy", "require-corp");
  headers.set("Cross-Origin-Resource-Policy", "same-origin");
  const type = kTypes[url.pathname.split(".").pop()];
  if (type) headers.set("Content-Type", type);
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

self.addEventListener("fetch", (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== "GET" || url.origin !== self.location.origin) return;
  // The page, whatever its query, is the site's index.
  const key = request.mode === "navigate" ? new URL("./", self.registration.scope).href : url.href.split("?")[0];
  event.respondWith(
    caches.open(kCache).then(async (cache) => {
      const kept = await cache.match(key);
      if (kept) return isolated(kept, new URL(key));
      const fetched = await fetch(request);
      return isolated(fetched, url);
    }),
  );
});
