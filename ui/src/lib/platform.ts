// What the page knows about the machine it runs on.

export function isMacUserAgent(userAgent: string = navigator.userAgent): boolean {
  return userAgent.includes('Mac');
}
