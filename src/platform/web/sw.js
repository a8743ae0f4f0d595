// The page's service worker: keeps the page, its manifest and its icons, so
// that the page opens and plays with no network. Each load of one of them
// asks the server first, past the browser's own cache, so a new build is
// picked up as soon as it is there; only when the server cannot be reached
// does the kept copy answer. Nothing else is kept: other addresses go to the
// network as if there were no service worker.
//
// One cache, named for the build (a hash of the files it keeps, put in by
// assemble_page.cmake): a new build's worker fills its own, and drops the
// older builds' as it takes over.

const KEPT_PREFIX = "diamond-page-";
const KEPT = KEPT_PREFIX + "{{{ BUILD }}}";
// The page answers at two addresses, the folder's and index.html's: one copy
// of it is kept, under the folder's, and answers both. It is fetched once:
// the visit that installs the worker has just loaded it, so the install
// only asks the server whether that copy is still the newest (a request
// that revalidates; a server that can tell answers "not modified").
const PAGE = new URL("./", location).href;
const PAGE_ADDRESSES = new Set([PAGE, new URL("index.html", location).href]);
const FILES = ["./", "manifest.webmanifest", "icon-192.png", "icon-512.png"];
const ADDRESSES = new Set(FILES.map((file) => new URL(file, location).href));

// The address a request is kept under, without its query or fragment: the
// page's one address for either of its own, a file's own; else none.
const keptAddress = (request) => {
    const url = new URL(request.url);
    url.search = url.hash = "";
    if (request.method != "GET")
        return null;
    if (PAGE_ADDRESSES.has(url.href))
        return PAGE;
    return ADDRESSES.has(url.href) ? url.href : null;
};

self.addEventListener("install", (event) => {
    event.waitUntil((async () => {
        const kept = await caches.open(KEPT);
        await kept.addAll(FILES.map((file) => new Request(file, {cache: "no-cache"})));
        await self.skipWaiting();
    })());
});

self.addEventListener("activate", (event) => {
    event.waitUntil((async () => {
        for (const name of await caches.keys())
            if (name != KEPT && name.startsWith(KEPT_PREFIX) || name == "diamond-page")
                await caches.delete(name);
        await self.clients.claim();
    })());
});

self.addEventListener("fetch", (event) => {
    const address = keptAddress(event.request);
    if (address === null)
        return;
    event.respondWith((async () => {
        try {
            const response = await fetch(event.request, {cache: "no-cache"});
            if (response.ok)
                event.waitUntil(caches.open(KEPT).then((kept) => kept.put(address, response.clone())));
            return response;
        } catch (unreachable) {
            const copy = await (await caches.open(KEPT)).match(address);
            if (copy)
                return copy;
            throw unreachable;
        }
    })());
});
