// The height of the toast that cannot be dismissed (the update offer) while one is shown, else 0.
// A scrolling screen adds this much room at its end, so its last rows can be scrolled clear of
// the toast. Follows the toaster's list of toasts and the toast's own size.
import { useEffect, useState } from 'react';

const pinned = '[data-sonner-toast][data-dismissible="false"]:not([data-removed="true"])';

export function usePinnedToastHeight(): number {
  const [height, setHeight] = useState(0);
  useEffect(() => {
    let watched: HTMLElement | null = null;
    const sizes = new ResizeObserver(() => setHeight(watched?.offsetHeight ?? 0));
    const find = () => {
      const el = document.querySelector<HTMLElement>(pinned);
      if (el !== watched) {
        if (watched) sizes.unobserve(watched);
        watched = el;
        if (el) sizes.observe(el);
      }
      setHeight(el?.offsetHeight ?? 0);
    };
    const toaster = document.querySelector('section[aria-label^="Notifications"]') ?? document.body;
    const tree = new MutationObserver(find);
    tree.observe(toaster, { childList: true, subtree: true, attributeFilter: ['data-removed'] });
    find();
    return () => {
      tree.disconnect();
      sizes.disconnect();
    };
  }, []);
  return height;
}
