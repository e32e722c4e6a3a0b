// Test set-up for every unit test. The areas' texts join the tables as the app adds them at start,
// so a screen drawn alone in a test shows its own words.
import "./app/areas";

// Uploads go out through XMLHttpRequest, and jsdom's would reach
// the network. This one hands them to whatever `fetch` the test put in place, so a test sees an
// upload as it sees any other request.
class XhrThroughFetch {
  upload: { onprogress: ((e: { lengthComputable: boolean; loaded: number; total: number }) => void) | null } = { onprogress: null };
  onprogress: (() => void) | null = null;
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  status = 0;
  responseText = "";
  private method = "GET";
  private url = "";
  private headers: Record<string, string> = {};
  private ended = false;
  open(method: string, url: string) {
    this.method = method;
    this.url = url;
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value;
  }
  abort() {
    this.ended = true;
  }
  send(body?: Blob | string | null) {
    const size = body instanceof Blob ? body.size : typeof body === "string" ? body.length : 0;
    fetch(this.url, { method: this.method, headers: this.headers, body: body ?? undefined })
      .then(async (res) => {
        const text = await res.text();
        if (this.ended) return;
        this.upload.onprogress?.({ lengthComputable: true, loaded: size, total: size });
        this.status = res.status;
        this.responseText = text;
        this.onload?.();
      })
      .catch(() => {
        if (!this.ended) this.onerror?.();
      });
  }
}

globalThis.XMLHttpRequest = XhrThroughFetch as unknown as typeof XMLHttpRequest;
