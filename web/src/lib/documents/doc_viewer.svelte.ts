// The one document viewer of the page. Only the latest request may show:
// an answer that arrives after a close or a newer open is dropped before any
// object URL is made, and the URL in use is revoked whenever it is replaced
// or the viewer closes, so no PDF stays pinned in memory.
import { api, type DocParams } from '$lib/api';
import { errorText } from '$lib/shell';

export class DocViewerStore {
  url = $state('');
  title = $state('');
  kind = $state('');
  params = $state.raw<DocParams>({});
  busy = $state(false);
  error = $state('');
  // Bumped by every open and close: a fetch (or a save from the viewer) may
  // write only while its number is current.
  #request = $state(0);

  /** Which document is shown: a new number for every open and close. */
  get request(): number {
    return this.#request;
  }

  /** Shows the viewer for a document and fetches it. */
  async open(kind: string, params: DocParams, title: string): Promise<void> {
    this.close();
    const request = ++this.#request;
    this.kind = kind;
    this.params = params;
    this.title = title;
    this.busy = true;
    try {
      const bytes = await api.docFetch(kind, params);
      if (request !== this.#request) return;
      this.url = URL.createObjectURL(new Blob([bytes], { type: 'application/pdf' }));
    } catch (err) {
      if (request === this.#request) this.error = errorText(err);
    } finally {
      if (request === this.#request) this.busy = false;
    }
  }

  /** Closes the viewer; the title and params keep their last values. */
  close(): void {
    this.#request++;
    if (this.url) URL.revokeObjectURL(this.url);
    this.url = '';
    this.kind = '';
    this.error = '';
    this.busy = false;
  }
}

export const docViewerStore = new DocViewerStore();
