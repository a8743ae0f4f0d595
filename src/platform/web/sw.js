// The page's service worker: keeps the page, its manifest and its icons, so
// that the page opens and plays with no network. Each load asks the server
// first, so a new build is picked up as soon as it is there; only when the
// server cannot be reached does the kept copy answer.

const KEPT = "diamond-page";
const FILES = ["./", "index.html", "manifest.webmanifest", "icon-192.png", "icon-512.png"];

self.addEventListener("install", (event) => {
    event.waitUntil(caches.open(KEPT).then((kept) => kept.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));

self.addEventListener("fetch", (event) => {
    const request = event.request;
    if (request.method != "GET" || new URL(request.url).origin != location.origin)
        return;
    event.respondWith((async () => {
        const kept = await caches.open(KEPT);
        try {
            const response = await fetch(request);
            if (response.ok)
                event.waitUntil(kept.put(request, response.clone()));
            return response;
        } catch (unreachable) {
            const copy = await kept.match(request, {ignoreSearch: true});
            if (copy)
                return copy;
            throw unreachable;
        }
    })());
});
